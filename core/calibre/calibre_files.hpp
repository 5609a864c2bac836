#pragma once

// The book files in a calibre book's folder, in the order the calibre import takes them:
// EPUB first, then AZW3, MOBI, AZW, PDF, CBZ, CBR and TXT.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace lekta {

// The place of a file name's kind in the import order: 0 for epub up to 7 for txt, and 8 for
// any other name. The extension is the text after the last '.' (not a leading one), compared
// without regard to ASCII case.
int calibre_file_rank(std::string_view file_name);

// The importable entries of the folder, by rank and then by name, bytewise. A folder that is
// missing or not a folder gives an empty list; one that cannot be read is Io. The kind of an
// entry is not looked at: a folder named like a book file is listed too.
CoreResult<std::vector<std::filesystem::path>> list_calibre_book_files(const std::filesystem::path& folder);

}  // namespace lekta
