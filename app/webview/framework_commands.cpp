/*
 * Carries out the page's built-in "plugin:" commands: event listening, file dialogs, theme, window
 * dragging and maximizing. run_framework_command checks the name against a fixed list, has the
 * arguments parsed into typed values, acts on the WindowHost and answers through the responder, at
 * once or, for dialogs, from the chooser's callback. Parsers report bad input as a WebviewError
 * whose text becomes the command's error reply. The GTK calls and the unguarded theme variable
 * need the UI thread.
 */
#include "webview/framework_commands.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "webview/window_host.hpp"

namespace lekta::webview {

namespace {

using nlohmann::json;

// Names must match exactly. A new command needs an entry here and a branch in
// run_framework_command: with an entry alone it would fall through to the last case there and
// toggle the window's maximized state.
constexpr std::array allowed_commands = {
    std::string_view("plugin:event|listen"),          std::string_view("plugin:event|unlisten"),
    std::string_view("plugin:dialog|open"),           std::string_view("plugin:dialog|save"),
    std::string_view("plugin:window|set_theme"),      std::string_view("plugin:window|start_dragging"),
    std::string_view("plugin:window|internal_toggle_maximize"),
};

// Gives texts such as "invalid args for plugin:dialog|open: title must be a string".
WebviewError invalid(std::string_view command, std::string_view reason) {
    return WebviewError{400, "invalid args for " + std::string(command) + ": " + std::string(reason)};
}

WebviewResult<json> parse_object(std::string_view command, const std::string& text) {
    // With exceptions turned off by the last argument, malformed text yields a discarded value,
    // which is tested next; valid JSON that is a list or a bare value is refused too.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::unexpected(invalid(command, "not a JSON object"));
    return value;
}

// The member `key` of `object` when present and not null.
const json* member(const json& object, const char* key) {
    // The returned pointer refers into `object` and is valid only while that object lives
    // unchanged.
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A missing or null member succeeds and leaves `out` untouched, so the caller's initial value
// serves as the default; only a value of the wrong type is an error.
WebviewResult<void> read_string(std::string_view command, const json& object, const char* key, std::string& out) {
    const json* value = member(object, key);
    if (!value) return {};
    if (!value->is_string()) return std::unexpected(invalid(command, std::string(key) + " must be a string"));
    out = value->get<std::string>();
    return {};
}

// Follows the same rule as read_string; 1 or "true" is refused, not converted.
WebviewResult<void> read_bool(std::string_view command, const json& object, const char* key, bool& out) {
    const json* value = member(object, key);
    if (!value) return {};
    if (!value->is_boolean()) return std::unexpected(invalid(command, std::string(key) + " must be true or false"));
    out = value->get<bool>();
    return {};
}

// No filters at all gives an empty list. Within a filter the name may be missing, but the
// extensions list must be present, though it may be empty. One bad entry refuses the whole call.
WebviewResult<std::vector<FileFilter>> read_filters(std::string_view command, const json& options) {
    std::vector<FileFilter> filters;
    const json* list = member(options, "filters");
    if (!list) return filters;
    if (!list->is_array()) return std::unexpected(invalid(command, "filters must be a list"));
    for (const json& item : *list) {
        if (!item.is_object()) return std::unexpected(invalid(command, "a filter must be an object"));
        FileFilter filter;
        if (auto r = read_string(command, item, "name", filter.name); !r) return std::unexpected(r.error());
        const json* extensions = member(item, "extensions");
        if (!extensions || !extensions->is_array())
            return std::unexpected(invalid(command, "a filter needs a list of extensions"));
        for (const json& extension : *extensions) {
            if (!extension.is_string()) return std::unexpected(invalid(command, "an extension must be a string"));
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// The "options" member, or an empty object when missing.
WebviewResult<json> dialog_options(std::string_view command, const std::string& args_json) {
    auto args = parse_object(command, args_json);
    if (!args) return std::unexpected(args.error());
    const json* options = member(*args, "options");
    if (!options) return json::object();
    if (!options->is_object()) return std::unexpected(invalid(command, "options must be an object"));
    // Returns a copy, because `options` points into `args`, which ends with this function.
    return *options;
}

WebviewResult<void> check_label(std::string_view command, const std::string& args_json) {
    auto args = parse_object(command, args_json);
    if (!args) return std::unexpected(args.error());
    // An absent or null label means the main window, the only one accepted.
    std::string label = "main";
    if (auto r = read_string(command, *args, "label", label); !r) return r;
    if (label != "main") return std::unexpected(WebviewError{400, "window not found: " + label});
    return {};
}

// A success has no value to return, so the page receives JSON null.
void answer(const CommandResponder& responder, const WebviewResult<void>& result) {
    if (result) responder.json("null");
    else responder.error(result.error().text);
}

// The desktop's own preference, kept from before the page first chose a theme.
std::optional<gboolean> desktop_prefers_dark;

void set_theme(std::optional<bool> dark) {
    GtkSettings* settings = gtk_settings_get_default();
    // Null when there is no default display.
    if (!settings) return;
    // Read once, before the first write below: that write replaces the property, so a later read
    // would return the page's choice instead of the desktop's.
    if (!desktop_prefers_dark) {
        gboolean current = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
        desktop_prefers_dark = current;
    }
    // With a desktop preference of TRUE, choosing "light" writes FALSE, and a later null writes
    // TRUE again.
    gboolean value = dark ? (*dark ? TRUE : FALSE) : *desktop_prefers_dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", value, nullptr);
}

void start_dragging(WindowHost& host) {
    const PointerPress& press = host.last_press;
    // A press already released (a quick click) must not start a move that no release ends.
    if (!press.valid || press.released || !host.window) return;
    // The window manager takes over the drag from the original press, so the recorded button, root
    // position and time are passed on; the command itself carries none of them.
    gtk_window_begin_move_drag(host.window, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
}

void toggle_maximize(WindowHost& host) {
    // A window that cannot be resized is left as it is, and the command still succeeds.
    if (!host.window || !gtk_window_get_resizable(host.window)) return;
    if (gtk_window_is_maximized(host.window)) gtk_window_unmaximize(host.window);
    else gtk_window_maximize(host.window);
}

}  // namespace

bool framework_command_allowed(std::string_view name) {
    for (std::string_view allowed : allowed_commands)
        if (name == allowed) return true;
    return false;
}

WebviewResult<OpenDialogOptions> parse_open_dialog_args(const std::string& args_json) {
    constexpr std::string_view command = "plugin:dialog|open";
    auto options = dialog_options(command, args_json);
    if (!options) return std::unexpected(options.error());
    OpenDialogOptions result;
    std::string default_path;
    // The braced list runs all the reads, in order, before the loop starts; the first error in
    // that order is returned and the partly filled result dropped.
    for (auto r : {read_string(command, *options, "title", result.title),
                   read_string(command, *options, "defaultPath", default_path),
                   read_bool(command, *options, "directory", result.directory),
                   read_bool(command, *options, "multiple", result.multiple)})
        if (!r) return std::unexpected(r.error());
    // An empty string counts as no path, so the optional stays unset.
    if (!default_path.empty()) result.default_path = default_path;
    auto filters = read_filters(command, *options);
    if (!filters) return std::unexpected(filters.error());
    result.filters = std::move(*filters);
    return result;
}

WebviewResult<SaveDialogOptions> parse_save_dialog_args(const std::string& args_json) {
    constexpr std::string_view command = "plugin:dialog|save";
    auto options = dialog_options(command, args_json);
    if (!options) return std::unexpected(options.error());
    SaveDialogOptions result;
    std::string default_path;
    // As in parse_open_dialog_args, both reads finish before the first error is looked for.
    for (auto r : {read_string(command, *options, "title", result.title),
                   read_string(command, *options, "defaultPath", default_path)})
        if (!r) return std::unexpected(r.error());
    if (!default_path.empty()) result.default_path = default_path;
    auto filters = read_filters(command, *options);
    if (!filters) return std::unexpected(filters.error());
    result.filters = std::move(*filters);
    return result;
}

WebviewResult<std::optional<bool>> parse_theme_args(const std::string& args_json) {
    constexpr std::string_view command = "plugin:window|set_theme";
    if (auto label = check_label(command, args_json); !label) return std::unexpected(label.error());
    // Cannot throw, because check_label has already parsed this same text as an object.
    json args = json::parse(args_json);
    const json* value = member(args, "value");
    // The outer result tells success from failure; the empty inner optional means "follow the
    // desktop" and reaches set_theme as nullopt.
    if (!value) return std::optional<bool>{};
    // A value that is not a string compares unequal to both words and ends in the error below.
    if (*value == "dark") return std::optional<bool>{true};
    if (*value == "light") return std::optional<bool>{false};
    return std::unexpected(invalid(command, "value must be \"light\", \"dark\" or null"));
}

std::string open_dialog_answer(const std::vector<std::string>& paths, bool multiple) {
    // A cancelled dialog answers null whether or not several files were allowed.
    if (paths.empty()) return "null";
    // The shape follows the request, not the number of paths: one chosen file gives "/a/b.epub"
    // without `multiple` and ["/a/b.epub"] with it.
    if (!multiple) return json(paths.front()).dump(-1, ' ', false, json::error_handler_t::replace);
    return json(paths).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string save_dialog_answer(const std::optional<std::string>& path) {
    if (!path) return "null";
    // Bytes in a path that are not UTF-8 are replaced, where dump would otherwise throw inside the
    // dialog's callback.
    return json(*path).dump(-1, ' ', false, json::error_handler_t::replace);
}

void run_framework_command(WindowHost& host, const std::string& name, const std::string& args_json,
                           const CommandResponder& responder) {
    if (!framework_command_allowed(name)) return responder.error(name + " not allowed");

    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        // Listeners live in the page; every event is delivered to it.
        return responder.json("null");
    }
    if (name == "plugin:dialog|open") {
        auto options = parse_open_dialog_args(args_json);
        if (!options) return responder.error(options.error().text);
        if (!host.dialogs) return responder.error("dialogs are not available");
        // Copied out because `options` is gone by the time the user has chosen.
        bool multiple = options->multiple;
        // The callback's copy of the responder keeps the call open until the dialog closes; the
        // callback does not capture the host, so it does not depend on the host's lifetime.
        host.dialogs->open(host.window, *options, [responder, multiple](std::vector<std::string> paths) {
            responder.json(open_dialog_answer(paths, multiple));
        });
        return;
    }
    if (name == "plugin:dialog|save") {
        auto options = parse_save_dialog_args(args_json);
        if (!options) return responder.error(options.error().text);
        if (!host.dialogs) return responder.error("dialogs are not available");
        host.dialogs->save(host.window, *options,
                           [responder](std::optional<std::string> path) { responder.json(save_dialog_answer(path)); });
        return;
    }
    if (name == "plugin:window|set_theme") {
        auto theme = parse_theme_args(args_json);
        if (!theme) return responder.error(theme.error().text);
        set_theme(*theme);
        return responder.json("null");
    }
    if (name == "plugin:window|start_dragging") {
        auto label = check_label(name, args_json);
        // Acts only when the label is accepted; a refused label goes to the page through answer. A
        // drag that start_dragging declines still answers null.
        if (label) start_dragging(host);
        return answer(responder, label);
    }
    // plugin:window|internal_toggle_maximize
    auto label = check_label(name, args_json);
    if (label) toggle_maximize(host);
    answer(responder, label);
}

}  // namespace lekta::webview
