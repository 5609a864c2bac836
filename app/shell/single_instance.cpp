/*
 * Keeps a program to one running instance through the session bus. claim asks the bus for a name
 * derived from the app id: the start that gets it exports an object whose calls handle_method
 * answers, and a later start calls that object with its arguments and folder. Both sides compute
 * the same bus name and object path from the app id, which is how the call finds its target. Impl
 * carries the connection, the registration and the callback, and must stay at one address while
 * the object is exported, since GIO holds a raw pointer to it.
 */
#include "app/shell/single_instance.hpp"

#include <gio/gio.h>

namespace lekta::app {

namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// Takes ownership of the error and frees it, so a caller must not touch its pointer afterwards;
// null gives "unknown error".
std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

struct SingleInstance::Impl {
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    std::string bus_name;
    std::function<void(std::vector<std::string>, std::string)> on_second_start;
    bool owns_name = false;

    // The object goes before the connection reference, because unregistering needs the connection
    // and the exported object uses this Impl as its user data. A registration of 0 means nothing
    // was exported. The bus name is not given up here; release does that.
    ~Impl() {
        if (connection) {
            if (registration) g_dbus_connection_unregister_object(connection, registration);
            g_object_unref(connection);
        }
    }
};

// A D-Bus object path may not hold a hyphen, though a bus name may: "my-app.SingleInstance" gives
// "/my_app/SingleInstance".
std::string single_instance_object_path(const std::string& bus_name) {
    std::string path = "/";
    for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

namespace {

// GIO calls this in the main context that was the thread default where claim ran, so that context
// has to be iterated for a later start to get its answer.
void handle_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* impl = static_cast<SingleInstance::Impl*>(user_data);
    if (g_strcmp0(method, "ExecuteCallback") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    std::vector<std::string> arguments;
    const gchar* argument = nullptr;
    while (g_variant_iter_next(iter, "&s", &argument)) arguments.emplace_back(argument);
    g_variant_iter_free(iter);
    // cwd and the arguments point into parameters, which the invocation keeps alive. Returning the
    // value gives the invocation away, so the texts are copied before that. The reply precedes the
    // callback, so the later start does not wait for the callback's work.
    std::string folder = cwd ? cwd : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (impl->on_second_start) impl->on_second_start(std::move(arguments), std::move(folder));
}

const GDBusInterfaceVTable kVTable = {handle_method, nullptr, nullptr, {}};

}  // namespace

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(
    const std::string& app_id, std::vector<std::string> arguments, std::string working_folder,
    std::function<void(std::vector<std::string>, std::string)> on_second_start) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        // No session bus at all: run as a single process.
        if (error) g_error_free(error);
        return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
    }
    auto impl = std::make_unique<Impl>();
    impl->connection = connection;
    impl->bus_name = app_id + ".SingleInstance";
    impl->on_second_start = std::move(on_second_start);
    const std::string object_path = single_instance_object_path(impl->bus_name);

    // The flag keeps the bus from queueing this process behind an owner: a taken name gives result
    // 3 at once, and every result but 1 and 4 leads to the hand-over below.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", impl->bus_name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return std::unexpected("failed to claim the single-instance name: " + error_text(error));
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);

    if (result == 1 /* primary owner */ || result == 4 /* already owner */) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // The address from impl.get() stays valid when the unique_ptr moves into the instance
        // below, as only the ownership moves. The callback is stored before this, so the first
        // call to arrive finds it.
        impl->registration = g_dbus_connection_register_object(connection, object_path.c_str(), node->interfaces[0],
                                                               &kVTable, impl.get(), nullptr, &error);
        g_dbus_node_info_unref(node);
        if (!impl->registration) return std::unexpected("failed to serve the single-instance object: " + error_text(error));
        impl->owns_name = true;
        auto instance = std::unique_ptr<SingleInstance>(new SingleInstance(Role::First));
        instance->impl_ = std::move(impl);
        return instance;
    }

    // Another instance runs: hand the arguments over.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& argument : arguments) g_variant_builder_add(&builder, "s", argument.c_str());
    // g_variant_new consumes the builder and the call takes the floating tuple, so neither is
    // freed here. The call returns once the first instance has replied, hence after it has copied
    // the arguments.
    GVariant* forwarded = g_dbus_connection_call_sync(
        connection, impl->bus_name.c_str(), object_path.c_str(), kInterface, "ExecuteCallback",
        g_variant_new("(ass)", &builder, working_folder.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!forwarded) return std::unexpected("failed to forward arguments to the running instance: " + error_text(error));
    g_variant_unref(forwarded);
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance(Role::Second));
    instance->impl_ = std::move(impl);
    return instance;
}

// Does nothing for a second start, without a bus, or when called again: owns_name is true only
// from a successful first claim until this method clears it.
void SingleInstance::release() {
    if (!impl_ || !impl_->owns_name) return;
    GVariant* reply = g_dbus_connection_call_sync(
        impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", impl_->bus_name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
    impl_->owns_name = false;
}

SingleInstance::SingleInstance(Role role) : role_(role) {}
SingleInstance::~SingleInstance() = default;

}  // namespace lekta::app
