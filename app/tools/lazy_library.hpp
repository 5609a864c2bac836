// Opening a shared library on the first call of one of its functions, for the command tool's
// lazy layers (lazy_libsecret.cpp, lazy_libzip.cpp, lazy_openssl.cpp, lazy_icu.cpp; libcurl's
// layer opens its library privately and shares only the failure report). Each layer
// defines the library's functions it calls, with the library's own declarations; linked ahead
// of the application code, these take the place of the library's, so the tool no longer needs
// the library at start (it links with --as-needed), and each calls the library's function of
// the same name, found on its first call.
//
// Once loaded, the libraries' own calls between each other may arrive here too, also from their
// set-up while the first call is still loading them: the real function is then found among the
// loaded libraries at once, without loading anything again.
#pragma once

#include <atomic>

namespace lekta::tools {

// Ends the tool with the loader's reason why `what` (the library or one of its functions) was not
// found in `library`.
[[noreturn]] void cannot_load(const char* library, const char* what);

// The function of this name in the loaded libraries after the tool's own, opening `library`
// (with its dependencies, for every later lookup) when none has it yet. Aborts with a message
// when the library or the function cannot be found: the tool was built against it.
void* loaded_function(const char* library, const char* name);

// Each function's address, looked up on its first call. No lock and no guarded static: a call
// made while the library loads (its set-up calling back in) must neither wait for nor re-enter
// the call that loads it; two threads may look it up both, and find the same.
template <typename Function>
Function* real_function(std::atomic<void*>& slot, const char* library, const char* name) {
    void* found = slot.load(std::memory_order_acquire);
    if (!found) {
        found = loaded_function(library, name);
        slot.store(found, std::memory_order_release);
    }
    return reinterpret_cast<Function*>(found);
}

}  // namespace lekta::tools

// The name a function is linked by, which a library's headers may have changed from the name
// the code calls it by (ICU's add its version): the argument is expanded before it is quoted.
#define LEKTA_LINKED_NAME(name) #name

// Declares `real_NAME`, the library's own function NAME.
#define LEKTA_REAL_IN(library, name)          \
    static std::atomic<void*> name##_slot{}; \
    auto* const real_##name =                \
        ::lekta::tools::real_function<decltype(name)>(name##_slot, library, LEKTA_LINKED_NAME(name))
