#pragma once

// Giving a library the delivery settings of a backup, only when it has none of its own.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lekta {

// Writes "kindle.json" from the backup's "kindle" value when the folder has no such file and
// the value reads as settings other than the defaults; anything unreadable is passed over in
// silence. The file appears whole or not at all, and never replaces one that came meanwhile.
// Answers the problem text of a failed write: "The Kindle settings could not be saved: ...".
std::optional<std::string> restore_kindle_settings(const std::filesystem::path& folder, const nlohmann::json& kindle);

}  // namespace lekta
