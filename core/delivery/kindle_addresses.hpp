#pragma once

// The rule for the Kindle addresses a book is mailed to: one to three addresses at Amazon's
// Kindle mail domain or one of its subdomains. Used when the settings are saved, before a
// delivery through the account server and before a test book goes out.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lekta {

// Amazon's domain for the mail addresses of Kindles.
inline constexpr std::string_view kKindleMailDomain = "kindle.com";

// Checks the list as given (nothing is trimmed), the addresses in order; the first failure
// is the user's text: "Enter your Kindle's email address." for none, "Lekta can send to three
// Kindles at most." for four or more, "{address} is not a Kindle address. It should end in
// @kindle.com." for the first address that is not one.
std::expected<void, std::string> check_kindle_addresses(const std::vector<std::string>& addresses);

// "{address} is not a Kindle address. It should end in @kindle.com."
std::string not_a_kindle_address_text(std::string_view address);

}  // namespace lekta
