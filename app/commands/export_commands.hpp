#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/dispatch/command_table.hpp"
#include "core/base/error.hpp"
#include "core/base/temporary_file.hpp"

namespace lekta::app {

// The extension an exported copy gets: the stored file name's text after its last full stop,
// lower-cased; "bin" without one, for a name whose only full stop leads, or for no name.
std::string export_extension(std::string_view stored_path);

// Gives the finished copy the name "{stem}.{ext}", else "{stem} ({n}).{ext}" for n = 2, 3, ...:
// the first that is free. Anything already there (a link that points nowhere too) is passed
// over and never replaced or written through. Gives the path published.
CoreResult<std::filesystem::path> publish_export(TemporaryFile& copy, const std::filesystem::path& folder,
                                                 std::string_view stem, std::string_view ext);

// export_file and export_books.
void register_export_commands(CommandTable& table);

}  // namespace lekta::app
