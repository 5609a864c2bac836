#pragma once

// Sending one book to the user's Kindles: by the user's own mail account (method email) or
// through the account server (method lekta). The book and the settings are read under the
// library lock; the file is prepared and sent without it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/sync_state.hpp"
#include "core/db/records.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

// The book with its files and the library's Kindle settings, under the library lock: "book {id}
// not found", "this library has no folder for settings", or the settings file's texts.
std::expected<std::pair<Book, KindleSettings>, std::string> email_to_kindle_blocking(AppState& state, Sync* sync,
                                                                                     std::int64_t id);

// Writes the book's file into a fresh work folder and mails it (method email with mail
// settings) or hands it to the account server (otherwise). Gives the note of a copy written
// without the user's edits, or none. Fails with the refusal "\"{title}\" {reason}" when the
// book has no file to send, "\"{title}\": {text}" when the sending fails, or "io error: {}"
// when the copy cannot be written. The work folder is gone when this returns.
std::expected<std::optional<std::string>, std::string> deliver_to_kindle_blocking(
    const Book& book, const std::vector<std::string>& lekta, const std::optional<MailSettings>& mail,
    DeliveryMethod method);

}  // namespace lekta::app
