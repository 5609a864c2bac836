#pragma once

// Walking a folder's entries by name alone. A walk over std::filesystem builds and splits a
// path for every entry, which on a folder of tens of thousands of covers costs more than
// everything else a start does.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/error.hpp"

namespace lekta {

// Calls `visit` with the name of every entry of `folder` but "." and "..", in the order the
// file system gives them. Io when the folder cannot be opened or read.
CoreResult<void> for_each_entry_name(const std::filesystem::path& folder,
                                     const std::function<void(std::string_view name)>& visit);

}  // namespace lekta
