#pragma once

// Mailing one book file from the user's own mail account to their Kindles.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

// The largest file that goes by mail: Amazon's limit, 50 MiB.
inline constexpr std::uintmax_t kLargestMailedFile = 52'428'800;

// The subject of the mail of a file: its name without the last full stop and what follows.
std::string mail_subject(std::string_view file_name);

// Sends the file as the attachment of one mail from `from` to every `kindle` address, with the
// password from the keyring. The first failure is the user's text: "the book has no usable
// file name", the file system's text, "is larger than 50 MB, Amazon's limit for email.",
// "\"{text}\" is not an email address.", "missing destination address, invalid envelope", the
// keyring's texts, or the SMTP texts of smtp_error_text.
std::expected<void, std::string> mail_book_file(const MailSettings& mail, const std::filesystem::path& file);

}  // namespace lekta::app
