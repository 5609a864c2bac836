#pragma once

// The payment page, which the account server names and the desktop's browser shows.

#include <expected>
#include <string>

namespace lekta::app {

// Asks POST /v1/billing/portal (manage) or /v1/billing/checkout with {} for the page's
// address and opens it with xdg-open when it begins with "https://"; otherwise the
// unavailable text and nothing is opened.
std::expected<void, std::string> open_billing(bool manage);

}  // namespace lekta::app
