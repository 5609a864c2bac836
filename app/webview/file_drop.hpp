#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lekta::webview {

// The event that carries file drag-and-drop to the page, with the payload
// {"type": "enter" | "leave" | "drop", "paths": [...] (on "drop")}.
inline constexpr std::string_view drag_drop_event = "lekta://drag-drop";

// The absolute paths of the local files among dropped URIs (others are left out).
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

// The JSON payload of one drag-and-drop event.
std::string drag_drop_payload(std::string_view type, const std::vector<std::string>* paths);

}  // namespace lekta::webview
