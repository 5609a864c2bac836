#include "app/delivery/test_book_cover.hpp"

#include <gio/gio.h>

extern "C" void lekta_test_book_register_resource(void);
extern "C" GResource* lekta_test_book_get_resource(void);

namespace lekta::app {

std::string_view test_book_cover() {
    // Registered and looked up once; the resource is part of the executable and never goes away.
    static GBytes* const cover = [] {
        lekta_test_book_register_resource();
        return g_resource_lookup_data(lekta_test_book_get_resource(), "/app/lekta/test_book/test_book_cover.jpg",
                                      G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    }();
    if (!cover) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(cover, &size));
    return {data, size};
}

}  // namespace lekta::app
