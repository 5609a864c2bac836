#pragma once

// The sentences a user reads when a talk with the account server fails. The page translates
// them by their exact English wording, so every character counts.
//
// Several come in two forms: "Lekta's server ..." while the default account server is in use,
// "The server ..." once the user has connected a server of their own. The form is chosen when
// the message is made, from the connected server at that moment.

#include <string>
#include <string_view>

namespace lekta::app {

// The text of the refusal code `session`, and of every request that needs a session when none
// is stored. Compared exactly to recognise a logged-out result.
inline constexpr std::string_view kLoggedOutText = "You have been logged out. Log in again in the settings.";

// The text of the billing refusal codes, and of a payment page the server did not name.
inline constexpr std::string_view kBillingUnavailableText =
    "The payment page is not available right now. Try again in a while.";

// Which server the texts speak of: the default account server or one the user connected.
enum class ServerKind { Default, Connected };

// The kind of the server in use now.
ServerKind current_server_kind();

// The text for a refusal code: the server's `error`, or the answer's status number in decimal.
// A code outside the table gives "... did not accept this ({code}).".
std::string refusal_message(std::string_view code, ServerKind kind);

// The text of the code storage_full.
std::string storage_full_message(ServerKind kind);

// A request that could not be completed, with the HTTP client's description of why.
std::string unreachable_message(std::string_view reason, ServerKind kind);
// An answer body that broke off while it was read, with the I/O description.
std::string unreachable_io_message(std::string_view reason, ServerKind kind);
// A status-200 answer that is not what it should be, with the reader's description.
std::string nonsense_answer_message(std::string_view reason, ServerKind kind);

// The same for the server in use now.
std::string refusal_message(std::string_view code);
std::string storage_full_message();
std::string unreachable_message(std::string_view reason);
std::string unreachable_io_message(std::string_view reason);
std::string nonsense_answer_message(std::string_view reason);

}  // namespace lekta::app
