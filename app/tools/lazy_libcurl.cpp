// libcurl for the command tool, opened on first use instead of at every start. Most commands
// never go online, and libcurl brings some twenty-five libraries of its own (TLS, SSH, LDAP,
// Kerberos, HTTP/2, ...) that the dynamic loader would otherwise map and relocate first.
//
// Each function below has libcurl's own declaration (from <curl/curl.h>) and calls libcurl's
// function of the same name. Linked ahead of the application code, these definitions take the
// place of libcurl's, so the tool no longer needs libcurl at start (it links with --as-needed).
// The first call, from whichever thread, opens the library and runs its global set-up once.
// Only the functions the application calls are here: a new one leaves the tool linked to
// libcurl again (bench/startup-bench prints whether it is), never wrong.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "lazy_library.hpp"

namespace {

constexpr const char* kLibcurl = "libcurl.so.4";

[[noreturn]] void cannot_load(const char* what) { lekta::tools::cannot_load(kLibcurl, what); }

void* opened_libcurl() {
    static void* const library = [] {
        void* opened = dlopen(kLibcurl, RTLD_NOW | RTLD_LOCAL);
        if (!opened) cannot_load(kLibcurl);
        auto* global_init = reinterpret_cast<decltype(&curl_global_init)>(dlsym(opened, "curl_global_init"));
        if (!global_init) cannot_load("curl_global_init");
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::fprintf(stderr, "cannot load libcurl: its global set-up failed\n");
            std::abort();
        }
        return opened;
    }();
    return library;
}

// libcurl's function of this name, with the type of our declaration of it.
template <typename Function>
Function* libcurl_function(const char* name) {
    void* found = dlsym(opened_libcurl(), name);
    if (!found) cannot_load(name);
    return reinterpret_cast<Function*>(found);
}

}  // namespace

// Each looks its function up once; a static local's initialisation is thread-safe.
#define LEKTA_LIBCURL(name) static auto* const real = libcurl_function<decltype(name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
    LEKTA_LIBCURL(curl_global_init);
    return real(flags);
}

void curl_free(void* p) {
    LEKTA_LIBCURL(curl_free);
    real(p);
}

CURL* curl_easy_init() {
    LEKTA_LIBCURL(curl_easy_init);
    return real();
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    LEKTA_LIBCURL(curl_easy_setopt);
    // The option's number tells the type of its one argument, as libcurl itself reads it.
    std::va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = real(curl, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(arguments, curl_off_t));
    } else {
        result = real(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    LEKTA_LIBCURL(curl_easy_getinfo);
    // Every kind of information is written through one pointer.
    std::va_list arguments;
    va_start(arguments, info);
    const CURLcode result = real(curl, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    LEKTA_LIBCURL(curl_easy_perform);
    return real(curl);
}

void curl_easy_cleanup(CURL* curl) {
    LEKTA_LIBCURL(curl_easy_cleanup);
    real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    LEKTA_LIBCURL(curl_easy_strerror);
    return real(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    LEKTA_LIBCURL(curl_slist_append);
    return real(list, text);
}

void curl_slist_free_all(curl_slist* list) {
    LEKTA_LIBCURL(curl_slist_free_all);
    real(list);
}

CURLU* curl_url() {
    LEKTA_LIBCURL(curl_url);
    return real();
}

void curl_url_cleanup(CURLU* handle) {
    LEKTA_LIBCURL(curl_url_cleanup);
    real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    LEKTA_LIBCURL(curl_url_get);
    return real(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    LEKTA_LIBCURL(curl_url_set);
    return real(handle, what, part, flags);
}

const char* curl_url_strerror(CURLUcode code) {
    LEKTA_LIBCURL(curl_url_strerror);
    return real(code);
}

curl_mime* curl_mime_init(CURL* easy) {
    LEKTA_LIBCURL(curl_mime_init);
    return real(easy);
}

void curl_mime_free(curl_mime* mime) {
    LEKTA_LIBCURL(curl_mime_free);
    real(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    LEKTA_LIBCURL(curl_mime_addpart);
    return real(mime);
}

CURLcode curl_mime_type(curl_mimepart* part, const char* mimetype) {
    LEKTA_LIBCURL(curl_mime_type);
    return real(part, mimetype);
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
    LEKTA_LIBCURL(curl_mime_encoder);
    return real(part, encoding);
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t datasize) {
    LEKTA_LIBCURL(curl_mime_data);
    return real(part, data, datasize);
}

CURLcode curl_mime_data_cb(curl_mimepart* part, curl_off_t datasize, curl_read_callback readfunc,
                           curl_seek_callback seekfunc, curl_free_callback freefunc, void* arg) {
    LEKTA_LIBCURL(curl_mime_data_cb);
    return real(part, datasize, readfunc, seekfunc, freefunc, arg);
}

CURLcode curl_mime_headers(curl_mimepart* part, curl_slist* headers, int take_ownership) {
    LEKTA_LIBCURL(curl_mime_headers);
    return real(part, headers, take_ownership);
}

}  // extern "C"
