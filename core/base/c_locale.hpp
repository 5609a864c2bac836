#pragma once

#include <locale.h>

namespace lekta {

// System error texts (strerror, libzip, GLib and GIO messages) come from the C library in the
// locale of the thread that asks for them. The page translates the program's English texts, so
// every thread that builds error texts uses the C locale; the UI thread keeps the desktop's
// language for what GTK itself shows.

// The C locale object (UTF-8 where the C library offers it), made once.
locale_t c_locale();

// From now on, the calling thread reads and writes texts in the C locale (UTF-8 where the C
// library offers it).
void use_c_locale_on_this_thread();

// The C locale for the calling thread while it lives, then the locale it had before.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace lekta
