#pragma once

#include "app/dispatch/command_table.hpp"
#include "core/library/import_book.hpp"
#include "core/base/json_writer.hpp"

namespace lekta::app {

// The answer of `import_book`: {"book", "drm_protected", "created", "warnings"}, where
// drm_protected looks at every file of the answered book, not only at the one imported.
void write_imported_book(JsonWriter& out, const ImportOutcome& outcome);

// import_book {path}: adds one book file to the library under the library lock.
void register_import_commands(CommandTable& table);

}  // namespace lekta::app
