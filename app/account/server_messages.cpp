/*
 * Turns refusal codes and failure reasons into the sentences shown to the user. A code is looked
 * up in a sorted table by binary search, and a code not found there is quoted inside a general
 * sentence. Texts that name the server take a ServerKind, and the overloads without one ask for
 * the kind in use at the moment of the call, then pass on to the overload that does the work.
 * Nothing is cached between calls, so a message follows a change of server at once.
 */
#include "app/account/server_messages.hpp"

#include <algorithm>
#include <array>

#include "app/account/account_server.hpp"

namespace lekta::app {

namespace {

// Both views point at string literals or constexpr texts, which live as long as the program, so
// the table owns nothing.
struct CodeText {
    std::string_view code;
    std::string_view text;
};

// Sorted by code; storage_full is worded by storage_full_message.
constexpr std::array<CodeText, 42> kCodeTexts{{
    {"already_subscribed", "Your Lekta Account is already active."},
    {"being_read", "Its owner is reading it, so it cannot be lent now."},
    {"billing", kBillingUnavailableText},
    {"billing_missing", kBillingUnavailableText},
    {"billing_not_set_up", kBillingUnavailableText},
    {"book", "That book is no longer on the shelf."},
    {"circle", "That circle no longer exists."},
    {"circle_full", "There is no more room in this circle."},
    {"clock", "This computer's clock is wrong. Correct the date and time, and sync continues."},
    {"code", "That is not the code. Check the newest email from Lekta."},
    {"code_expired", "That code no longer works. Ask for a new one."},
    {"daily_limit", "That is the most for one day. Try again tomorrow."},
    {"damaged", "The file was damaged on its way. Try again"},
    {"email", "That does not look like an email address."},
    {"email_taken", "There is already an account with that address. Log in instead."},
    {"ended", "Your Lekta Account has ended."},
    {"file_missing", "This file is not in your Lekta Account yet. Open Lekta on the device that has it."},
    {"full",
     "Lekta's email has reached its limit for today. Try again tomorrow, or choose another way to send books in "
     "the Kindle settings."},
    {"in_a_family", "You are already in a family. Leave it first to join another."},
    {"invitation", "That invitation no longer works."},
    {"invite", "That invite code does not work. Ask for a new one."},
    {"lent", "Someone else has this book now."},
    {"loan", "That loan has ended."},
    {"mail", "The email could not be sent. Check the address, or try again in a while."},
    {"member", "That person is already in the circle."},
    {"name", "Give it a name, up to 60 characters."},
    {"new_library", "The library in your Lekta Account was deleted."},
    {"not_active", "Your Lekta Account is not active."},
    {"not_invited", "This is Lekta's test server, and it does not know that address."},
    {"not_owner", "Only whoever started the circle can do that."},
    {"other_account", "This library is synced with another Lekta Account."},
    {"owner", "You started this circle, so you cannot leave it. End it instead."},
    {"password", "Wrong email address or password."},
    {"registration_closed", "This server does not take new accounts. Ask whoever runs it for one."},
    {"self", "That is your own address."},
    {"session", kLoggedOutText},
    {"sync_too_large", "Your library is too large to sync."},
    {"too_large", "is larger than 28 MB, the most Lekta can deliver. Amazon's app takes larger books."},
    {"too_many_circles", "You are in as many circles as Lekta allows."},
    {"too_many_tries", "Too many wrong passwords. Try again in an hour."},
    {"weak_password", "That password is too short."},
    {"yours", "You have this book already."},
}};

// The binary search in refusal_message finds codes only in a sorted table, so an entry put in the
// wrong place stops the build here. The order is by character, and a shorter code comes before a
// longer one that starts with it: billing, billing_missing, billing_not_set_up.
static_assert(std::ranges::is_sorted(kCodeTexts, {}, &CodeText::code));

// The opening words of a sentence, so the texts built on it must continue with a verb in the
// singular.
std::string server_subject(ServerKind kind) { return kind == ServerKind::Default ? "Lekta's server" : "The server"; }

}  // namespace

// Asks connected_server() anew on each call, so two calls can differ if the user connects or
// leaves a server in between.
ServerKind current_server_kind() { return connected_server() ? ServerKind::Connected : ServerKind::Default; }

// storage_full is caught first because its wording depends on the kind, while the table holds one
// fixed text per code. A status number used as a code is not in the table: "503" from the default
// server becomes "Lekta's server did not accept this (503)."
std::string refusal_message(std::string_view code, ServerKind kind) {
    if (code == "storage_full") return storage_full_message(kind);
    const auto found = std::ranges::lower_bound(kCodeTexts, code, {}, &CodeText::code);
    // lower_bound gives the first entry not less than the code, which may be a different one or
    // the end. "503" lands on already_subscribed, since digits sort before letters, so the end is
    // ruled out first and then the code is compared.
    if (found != kCodeTexts.end() && found->code == code) return std::string(found->text);
    return server_subject(kind) + " did not accept this (" + std::string(code) + ").";
}

// Only the default server's text names a size, as the space on a connected server is not known
// here.
std::string storage_full_message(ServerKind kind) {
    return kind == ServerKind::Default
               ? "Your 3 GB are full. The newest files stay on this device only."
               : "The server has no more space for you. The newest files stay on this device only.";
}

std::string unreachable_message(std::string_view reason, ServerKind kind) {
    return server_subject(kind) + " could not be reached: " + std::string(reason);
}

// Same wording as unreachable_message, so the user sees one kind of sentence whether the
// connection failed or the body broke off later.
std::string unreachable_io_message(std::string_view reason, ServerKind kind) {
    return unreachable_message(reason, kind);
}

// The reason is appended as it comes, with no full stop added after it.
std::string nonsense_answer_message(std::string_view reason, ServerKind kind) {
    return server_subject(kind) + " gave an answer that makes no sense: " + std::string(reason);
}

// These overloads read the kind when the text is made, not when the request was sent. A caller
// that holds a fixed account access passes that access's kind instead, so the text names the
// server it really spoke to.
std::string refusal_message(std::string_view code) { return refusal_message(code, current_server_kind()); }
std::string storage_full_message() { return storage_full_message(current_server_kind()); }
std::string unreachable_message(std::string_view reason) { return unreachable_message(reason, current_server_kind()); }
std::string unreachable_io_message(std::string_view reason) {
    return unreachable_io_message(reason, current_server_kind());
}
std::string nonsense_answer_message(std::string_view reason) {
    return nonsense_answer_message(reason, current_server_kind());
}

}  // namespace lekta::app
