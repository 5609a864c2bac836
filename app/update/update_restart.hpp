#pragma once

#include <functional>
#include <string>

namespace lekta::app {

// Starts the AppImage named by `APPIMAGE` in place of this process. The single-instance bus
// name is released first (`release_single_instance`, when given); otherwise the new process
// would find the name still owned by this one and hand over to it. Every open file other than
// standard input, output and error is closed on the way, so nothing of this process leaks
// into the new one. Returns only when the program cannot be started, with the reason.
std::string restart_appimage(const std::function<void()>& release_single_instance);

}  // namespace lekta::app
