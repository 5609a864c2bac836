// libsecret and GLib for the command tool, opened on first use instead of at every start. The
// tool calls them only to reach the keychain and to read the test book's packed cover, yet
// libsecret brings GIO, GObject, GLib and a dozen more libraries whose loading and set-up
// would otherwise come before every command's first step.
//
// Each function below has the library's own declaration and calls the library's function of
// the same name (lazy_library.hpp). Only the functions the application calls are here: a new
// one leaves the tool linked to the libraries again (bench/startup-bench prints whether it is),
// never wrong.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdarg>

#include "lazy_library.hpp"

#define LEKTA_REAL(name) LEKTA_REAL_IN("libsecret-1.so.0", name)

namespace {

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
