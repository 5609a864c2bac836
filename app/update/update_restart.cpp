#include "app/update/update_restart.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>

#include "app/update/update_install.hpp"
#include "core/base/error.hpp"

namespace lekta::app {

std::string restart_appimage(const std::function<void()>& release_single_instance) {
    const auto appimage = appimage_path();
    if (!appimage) return "Lekta cannot start again: APPIMAGE is not set";
    const std::string program = appimage->string();
    // Keep the bus name while the program plainly cannot start, so this instance stays the one.
    if (::access(program.c_str(), X_OK) != 0) return "Lekta cannot start again: " + os_error_text(errno);
    if (release_single_instance) release_single_instance();
    // Marked close-on-exec rather than closed, so a failed exec leaves this process intact.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    return "Lekta cannot start again: " + os_error_text(errno);
}

}  // namespace lekta::app
