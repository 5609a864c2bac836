// libsecret and GLib for the command tool, opened on first use instead of at every start. The
// tool calls them only to reach the keychain and to read the test book's packed cover, yet
// libsecret brings GIO, GObject, GLib and a dozen more libraries whose loading and set-up
// would otherwise come before every command's first step.
//
// Each function below has the library's own declaration and calls the library's function of
// the same name. Linked ahead of the application code, these definitions take the place of
// the libraries', so the tool no longer needs them at start (it links with --as-needed). Only
// the functions the application calls are here: a new one leaves the tool linked to the
// libraries again (bench/startup-bench prints whether it is), never wrong.
//
// Once loaded, the libraries' own calls between each other may arrive here too, also from
// their set-up while the first call is still loading them: the real function is then found
// among the loaded libraries at once, without loading anything again.
#include <dlfcn.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void cannot_load(const char* what) {
    const char* reason = dlerror();
    std::fprintf(stderr, "cannot load libsecret (%s): %s\n", what, reason ? reason : "unknown error");
    std::abort();
}

// The libraries' function of this name, loading them (for every later lookup) when they are
// not loaded yet.
void* loaded_function(const char* name) {
    if (void* found = dlsym(RTLD_NEXT, name)) return found;
    if (!dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_GLOBAL)) cannot_load("libsecret-1.so.0");
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) cannot_load(name);
    return found;
}

// Each function's address, looked up on its first call. No lock and no guarded static: a
// call made while the libraries load (their set-up calling back in) must neither wait for
// nor re-enter the call that loads them; two threads may look it up both, and find the same.
template <typename Function>
Function* real(std::atomic<void*>& slot, const char* name) {
    void* found = slot.load(std::memory_order_acquire);
    if (!found) {
        found = loaded_function(name);
        slot.store(found, std::memory_order_release);
    }
    return reinterpret_cast<Function*>(found);
}

#define LEKTA_REAL(name)                         \
    static std::atomic<void*> name##_slot{};     \
    auto* const real_##name = real<decltype(name)>(name##_slot, #name)

// Builds the attributes from the name and value arguments by the schema, hands them to `call`
// and frees them; `refused` when they do not build (libsecret has warned).
template <typename Result, typename Call>
Result with_attributes(const SecretSchema* schema, std::va_list arguments, Result refused, Call call) {
    LEKTA_REAL(secret_attributes_buildv);
    LEKTA_REAL(g_hash_table_unref);
    GHashTable* const attributes = real_secret_attributes_buildv(schema, arguments);
    if (!attributes) return refused;
    const Result result = call(attributes);
    real_g_hash_table_unref(attributes);
    return result;
}

}  // namespace

extern "C" {

void g_error_free(GError* error) {
    LEKTA_REAL(g_error_free);
    real_g_error_free(error);
}

GQuark g_dbus_error_quark(void) {
    LEKTA_REAL(g_dbus_error_quark);
    return real_g_dbus_error_quark();
}

void g_object_unref(gpointer object) {
    LEKTA_REAL(g_object_unref);
    real_g_object_unref(object);
}

gconstpointer g_bytes_get_data(GBytes* bytes, gsize* size) {
    LEKTA_REAL(g_bytes_get_data);
    return real_g_bytes_get_data(bytes, size);
}

GBytes* g_resource_lookup_data(GResource* resource, const char* path, GResourceLookupFlags flags, GError** error) {
    LEKTA_REAL(g_resource_lookup_data);
    return real_g_resource_lookup_data(resource, path, flags, error);
}

void g_static_resource_init(GStaticResource* static_resource) {
    LEKTA_REAL(g_static_resource_init);
    real_g_static_resource_init(static_resource);
}

void g_static_resource_fini(GStaticResource* static_resource) {
    LEKTA_REAL(g_static_resource_fini);
    real_g_static_resource_fini(static_resource);
}

GResource* g_static_resource_get_resource(GStaticResource* static_resource) {
    LEKTA_REAL(g_static_resource_get_resource);
    return real_g_static_resource_get_resource(static_resource);
}

SecretService* secret_service_get_sync(SecretServiceFlags flags, GCancellable* cancellable, GError** error) {
    LEKTA_REAL(secret_service_get_sync);
    return real_secret_service_get_sync(flags, cancellable, error);
}

void secret_password_free(gchar* password) {
    LEKTA_REAL(secret_password_free);
    real_secret_password_free(password);
}

// The calls that take the attributes as name and value arguments do what libsecret's own do:
// build the attributes from the arguments by the schema, and pass them on as a table.
gchar* secret_password_lookup_sync(const SecretSchema* schema, GCancellable* cancellable, GError** error, ...) {
    LEKTA_REAL(secret_password_lookupv_sync);
    std::va_list arguments;
    va_start(arguments, error);
    gchar* const password = with_attributes(schema, arguments, static_cast<gchar*>(nullptr), [&](GHashTable* attributes) {
        return real_secret_password_lookupv_sync(schema, attributes, cancellable, error);
    });
    va_end(arguments);
    return password;
}

gboolean secret_password_store_sync(const SecretSchema* schema, const gchar* collection, const gchar* label,
                                    const gchar* password, GCancellable* cancellable, GError** error, ...) {
    LEKTA_REAL(secret_password_storev_sync);
    std::va_list arguments;
    va_start(arguments, error);
    const gboolean stored = with_attributes(schema, arguments, gboolean{FALSE}, [&](GHashTable* attributes) {
        return real_secret_password_storev_sync(schema, attributes, collection, label, password, cancellable, error);
    });
    va_end(arguments);
    return stored;
}

gboolean secret_password_clear_sync(const SecretSchema* schema, GCancellable* cancellable, GError** error, ...) {
    LEKTA_REAL(secret_password_clearv_sync);
    std::va_list arguments;
    va_start(arguments, error);
    const gboolean cleared = with_attributes(schema, arguments, gboolean{FALSE}, [&](GHashTable* attributes) {
        return real_secret_password_clearv_sync(schema, attributes, cancellable, error);
    });
    va_end(arguments);
    return cleared;
}

}  // extern "C"
