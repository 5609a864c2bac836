#include "core/base/c_locale.hpp"

namespace lekta {

locale_t c_locale() {
    // Made once and never freed: threads may still use it while the process exits.
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{});
        return made ? made : newlocale(LC_ALL_MASK, "C", locale_t{});
    }();
    return locale ? locale : LC_GLOBAL_LOCALE;
}

void use_c_locale_on_this_thread() { uselocale(c_locale()); }

CLocaleScope::CLocaleScope() : previous_(uselocale(c_locale())) {}

CLocaleScope::~CLocaleScope() { uselocale(previous_); }

}  // namespace lekta
