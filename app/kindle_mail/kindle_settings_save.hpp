#pragma once

// Saving the Kindle settings: what the chosen delivery needs is checked first (for mail, with
// a real login to the mail server), and only then is a newly typed password put into the
// keyring and "kindle.json" written.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

// True when a Kindle address of the mail route looks like one of Amazon's Kindle mail service,
// its country domains included: lower-cased, it holds "@kindle." or ends in ".kindle.com".
bool looks_like_kindle_address(std::string_view address);

// For a Kindle reader: with method lekta the address list is checked; with method email the
// mail settings are checked in order and a test login is made with the typed password (or the
// stored one when `password` is empty), which is stored after the login succeeded. Then the
// settings are written to the folder's "kindle.json". The first failure is the user's text, and
// nothing is stored before it.
std::expected<void, std::string> save_kindle_settings_blocking(const std::filesystem::path& folder,
                                                               const KindleSettings& settings,
                                                               const std::string& password);

}  // namespace lekta::app
