#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview/command.hpp"
#include "webview/dialogs.hpp"
#include "webview/error.hpp"

namespace lekta::webview {

struct WindowHost;

// The framework commands the page may call ("plugin:<group>|<command>"): event listen and
// unlisten, dialog open and save, window set_theme, start_dragging and
// internal_toggle_maximize. Every other "plugin:" name is refused with "<name> not allowed".
void run_framework_command(WindowHost& host, const std::string& name, const std::string& args_json,
                           const CommandResponder& responder);

bool framework_command_allowed(std::string_view name);

// Arguments of the dialog commands: {"options": {"title", "defaultPath", "directory",
// "multiple", "filters": [{"name", "extensions"}]}}; every member may be missing.
WebviewResult<OpenDialogOptions> parse_open_dialog_args(const std::string& args_json);
WebviewResult<SaveDialogOptions> parse_save_dialog_args(const std::string& args_json);

// The theme of set_theme {"label"?, "value": "light" | "dark" | null}: true for dark, false
// for light, nullopt to follow the desktop.
WebviewResult<std::optional<bool>> parse_theme_args(const std::string& args_json);

// A dialog's answer as JSON: null when cancelled, one path, or a list when `multiple`.
std::string open_dialog_answer(const std::vector<std::string>& paths, bool multiple);
std::string save_dialog_answer(const std::optional<std::string>& path);

}  // namespace lekta::webview
