// ICU for the command tool, opened on first use instead of at every start: only lower-casing
// and composing texts need it (searches, imports, metadata), yet loading and relocating its
// common library would otherwise come before every command's first step.
//
// Each function below has ICU's own declaration and calls ICU's function of the same name
// (lazy_library.hpp). ICU's headers give every function its version in its linked name
// (u_strToLower becomes u_strToLower_72): the name looked up is that linked one. Only the
// functions the application calls are here: a new one leaves the tool linked to ICU again
// (bench/startup-bench prints whether it is), never wrong.
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "lazy_library.hpp"

#define LEKTA_ICU_TEXT(value) #value
#define LEKTA_ICU_SONAME(major) "libicuuc.so." LEKTA_ICU_TEXT(major)

namespace {

constexpr const char* kIcuCommon = LEKTA_ICU_SONAME(U_ICU_VERSION_MAJOR_NUM);

}  // namespace

// LEKTA_REAL_IN is named directly below: a macro of our own around it would pass the renamed
// name on, and `real_` would take that.
extern "C" {

UChar* u_strFromUTF8(UChar* out, int32_t capacity, int32_t* length, const char* text, int32_t size,
                     UErrorCode* status) {
    LEKTA_REAL_IN(kIcuCommon, u_strFromUTF8);
    return real_u_strFromUTF8(out, capacity, length, text, size, status);
}

char* u_strToUTF8(char* out, int32_t capacity, int32_t* length, const UChar* text, int32_t size, UErrorCode* status) {
    LEKTA_REAL_IN(kIcuCommon, u_strToUTF8);
    return real_u_strToUTF8(out, capacity, length, text, size, status);
}

int32_t u_strToLower(UChar* out, int32_t capacity, const UChar* text, int32_t size, const char* locale,
                     UErrorCode* status) {
    LEKTA_REAL_IN(kIcuCommon, u_strToLower);
    return real_u_strToLower(out, capacity, text, size, locale, status);
}

const UNormalizer2* unorm2_getNFCInstance(UErrorCode* status) {
    LEKTA_REAL_IN(kIcuCommon, unorm2_getNFCInstance);
    return real_unorm2_getNFCInstance(status);
}

int32_t unorm2_normalize(const UNormalizer2* normalizer, const UChar* text, int32_t size, UChar* out,
                         int32_t capacity, UErrorCode* status) {
    LEKTA_REAL_IN(kIcuCommon, unorm2_normalize);
    return real_unorm2_normalize(normalizer, text, size, out, capacity, status);
}

}  // extern "C"
