#pragma once

// Text helpers shared by the whole program. Every function takes and gives UTF-8 and never
// depends on the process locale.
//
//   White space:   is_white_space, trim_white_space, split_white_space
//   Case:          unicode_lower (full lower-casing, ICU root locale), ascii_lower,
//                  ascii_equal_ignore_case
//   UTF-8:         decode_utf8, is_valid_utf8, lossy_utf8, append_utf8
//   Normalisation: nfc
//   Paths:         path_components, path_text

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lekta {

// --- White space -------------------------------------------------------------------------

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end. Invalid UTF-8 is never white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The words of the text, cut at White_Space characters; runs of white space and white space at
// either end give no empty words.
std::vector<std::string_view> split_white_space(std::string_view text);

// --- Case ----------------------------------------------------------------------------------

// Full Unicode lower-casing by the root locale's rules (one character may become several;
// a final capital sigma becomes ς). Invalid UTF-8 becomes U+FFFD first.
std::string unicode_lower(std::string_view text);

// Only the ASCII letters A..Z become a..z; every other byte stays.
std::string ascii_lower(std::string_view text);

// Whole-text equality in which ASCII letters match regardless of case and every other byte
// must match exactly.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b);

// --- UTF-8 ---------------------------------------------------------------------------------

// Decodes the character at text[pos] and moves pos past it. On an invalid sequence, gives
// nothing and moves pos past the maximal invalid subpart (at least one byte), the unit that
// lossy_utf8 replaces by one U+FFFD. pos must be below text.size().
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// The text with every maximal invalid subsequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (surrogates and values above U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// Unicode normalisation form NFC. Invalid UTF-8 becomes U+FFFD first.
std::string nfc(std::string_view text);

// --- Paths ---------------------------------------------------------------------------------

// The components of a "/"-separated path as the platform reads it: a leading "/" gives the
// component "/", a "." gives "." only as the very first component, ".." stays "..", and empty
// components (repeated or trailing separators) and "." elsewhere give nothing.
// "/lib//books/./ab/x.epub" gives {"/", "lib", "books", "ab", "x.epub"}.
std::vector<std::string_view> path_components(std::string_view path);

// A path's bytes as text: invalid UTF-8 becomes U+FFFD.
std::string path_text(std::string_view native_path);

}  // namespace lekta
