#pragma once

// Ejecting an e-reader through the desktop's disk service: its drive unmounted, then the
// device powered off, by the outside program udisksctl.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lekta {

inline constexpr std::string_view kEjectFailedText =
    "The e-reader could not be ejected. Close other programs that use it, and eject it in the Finder";

// Runs "udisksctl {action} --no-user-interaction -b {device}", found on PATH, with its input and
// outputs on the null device and no time limit: whether it ran and exited with status 0.
bool run_udisksctl(std::string_view device, std::string_view action);

// Finds the drive in the mount table, unmounts its device and, only when that worked, powers
// it off (whose failure is ignored). "The e-reader is no longer connected" or the table's read
// error when the drive is not listed; the eject failure text when the device cannot be found
// again or the unmount fails.
std::expected<void, std::string> eject_reader(std::string_view drive, const std::filesystem::path& mount_table);

}  // namespace lekta
