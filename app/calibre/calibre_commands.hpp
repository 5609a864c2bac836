#pragma once

#include "app/dispatch/command_table.hpp"
#include "core/base/json_writer.hpp"
#include "core/calibre/calibre_import.hpp"

namespace lekta::app {

// The name of the event sent after each calibre book of an import.
inline constexpr std::string_view kCalibreProgressEvent = "calibre-import-progress";

// The answer of `import_calibre`: {"books_seen", "books_created", "files_imported",
// "skipped_missing", "errors", "warnings"}.
void write_calibre_import_report(JsonWriter& out, const CalibreImportReport& report);

// import_calibre {path}: imports the calibre library in that folder under the library lock,
// with a progress event after each calibre book.
void register_calibre_commands(CommandTable& table);

}  // namespace lekta::app
