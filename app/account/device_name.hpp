#pragma once

// This computer's name as logins tell it to the account server.

#include <filesystem>
#include <string>

namespace lekta::app {

inline const std::filesystem::path kMachineInfoFile = "/etc/machine-info";
inline const std::filesystem::path kHostnameFile = "/etc/hostname";

// The PRETTY_HOSTNAME of the machine-info file (first such line, exact prefix; blanks and
// surrounding double quotes removed), else the trimmed content of the hostname file, else
// "linux". Never empty; never fails.
std::string device_name(const std::filesystem::path& machine_info = kMachineInfoFile,
                        const std::filesystem::path& hostname = kHostnameFile);

}  // namespace lekta::app
