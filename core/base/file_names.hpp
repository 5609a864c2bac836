#pragma once

// Book titles, author names and stored file names turned into parts of file names for
// exports, e-readers and backups.

#include <string>
#include <string_view>

namespace lekta {

// At most 200 bytes, no "/", ":", "\" or control character, no leading "." or white space,
// never empty ("Untitled").
std::string clean_file_name_part(std::string_view text);

// clean_file_name_part without < > " | ? * either (each becomes "-"), and without trailing
// points and blanks; never empty.
std::string safe_file_name(std::string_view text);

// The extension of the file name at the end of a path ("/" and "\" both separate): 1 to 8
// ASCII letters or digits in their own case, otherwise "bin".
std::string extension_or_bin(std::string_view path);

}  // namespace lekta
