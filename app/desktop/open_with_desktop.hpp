#pragma once

#include <expected>
#include <string>

namespace lekta::app {

// Starts the desktop's xdg-open with one target (a path or a link) and does not wait for it.
// Fails with the system's text, "No such file or directory (os error 2)", when it cannot start.
std::expected<void, std::string> open_with_desktop(const std::string& target);

}  // namespace lekta::app
