#pragma once

// The text of a ZIP entry's stored name.

#include <string>
#include <string_view>

namespace lekta {

// The stored bytes when they are valid UTF-8; otherwise, for an entry whose UTF-8 flag is
// clear, the bytes read as code page 437 (the ZIP default); for one whose flag is set, UTF-8
// with U+FFFD for every invalid sequence.
std::string zip_name_text(std::string_view raw, bool marked_utf8);

}  // namespace lekta
