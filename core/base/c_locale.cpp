#include "core/base/c_locale.hpp"

namespace lekta {

locale_t c_locale() {
    // Made once and never freed: threads may still use it while the process exits.
    // Only the character set and the messages are read from C.UTF-8's files; every other
    // category of it is the same as the built-in C locale's, which costs no file to load.
    static const locale_t locale = [] {
        const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        if (!c) return c;
        const locale_t made = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "C.UTF-8", c);
        return made ? made : c;
    }();
    return locale ? locale : LC_GLOBAL_LOCALE;
}

void use_c_locale_on_this_thread() { uselocale(c_locale()); }

CLocaleScope::CLocaleScope() : previous_(uselocale(c_locale())) {}

CLocaleScope::~CLocaleScope() { uselocale(previous_); }

}  // namespace lekta
