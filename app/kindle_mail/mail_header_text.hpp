#pragma once

// Texts in the header of a mail: only printable ASCII goes out as it is; other text is
// carried as RFC 2047 encoded words (display names, subject) or as an RFC 2231 parameter
// (the attachment's file name). The date is written in English whatever the process locale.

#include <ctime>
#include <string>
#include <string_view>

namespace lekta::app {

// The text unchanged when it is printable ASCII, else UTF-8 "B" encoded words of at most 75
// characters each, on folded lines.
std::string unstructured_header_text(std::string_view text);

// A display name: in double quotes with backslash escapes when it is printable ASCII, else as
// encoded words.
std::string display_name_header_text(std::string_view name);

// The disposition of an attachment with its file name: filename="{name}" for printable ASCII,
// filename*=UTF-8''{percent-encoded} otherwise.
std::string attachment_disposition(std::string_view file_name);

// "Thu, 17 Dec 2026 11:33:51 +0000": the time in UTC in the date form of RFC 5322.
std::string rfc5322_date(std::time_t time);

}  // namespace lekta::app
