#include "lazy_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lekta::tools {

void cannot_load(const char* library, const char* what) {
    const char* reason = dlerror();
    std::fprintf(stderr, "cannot load %s (%s): %s\n", library, what, reason ? reason : "unknown error");
    std::abort();
}

void* loaded_function(const char* library, const char* name) {
    if (void* found = dlsym(RTLD_NEXT, name)) return found;
    // Also where another library opened it privately before (libcurl opens OpenSSL so): opening
    // it again here makes it visible to every later lookup.
    if (!dlopen(library, RTLD_NOW | RTLD_GLOBAL)) cannot_load(library, library);
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) cannot_load(library, name);
    return found;
}

}  // namespace lekta::tools
