#pragma once

namespace lekta::webview {

// The window `main` as the application configures it.
inline constexpr const char* window_title = "Lekta";
inline constexpr int window_width = 1240;
inline constexpr int window_height = 800;
inline constexpr int window_min_width = 820;
inline constexpr int window_min_height = 520;

}  // namespace lekta::webview
