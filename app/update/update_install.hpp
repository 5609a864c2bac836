#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace lekta::app {

// Replaces the AppImage file at `appimage` (symbolic links followed to the real file) with
// `package`: the bytes go to a new file in the same folder, which takes the old file's
// permission bits, is flushed to disk and then renamed over the old one. The running file is
// never written to, so the running program keeps its image; a failure leaves the old file as
// it was and no new file behind.
std::expected<void, std::string> replace_appimage(const std::filesystem::path& appimage,
                                                  std::span<const std::uint8_t> package);

// Whether the AppImage can replace itself when the program ends: `APPIMAGE` is set, names a
// regular file (links followed) and a probe file ".lekta-{uuid}" can be created in its folder.
// The probe file is removed again.
bool appimage_dir_writable();

// The running AppImage's path from `APPIMAGE`; none when it is unset or empty.
std::optional<std::filesystem::path> appimage_path();

}  // namespace lekta::app
