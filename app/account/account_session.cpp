/*
 * Keeps the login session as one secret-store entry per server base address. Loading and
 * forgetting ask for the address in use at the moment of the call, while storing takes it from the
 * caller, so a session lands under the server that issued it.
 */
#include "app/account/account_session.hpp"

#include "app/account/account_server.hpp"
#include "app/account/server_requests.hpp"

namespace lekta::app {

SecretEntry session_entry(std::string base_url) {
    return SecretEntry{std::string(kSessionService), std::move(base_url)};
}

std::expected<std::optional<std::string>, std::string> load_session() {
    return read_secret(session_entry(server_base_url()));
}

std::expected<void, std::string> store_session(const JsonValue& answer, const std::string& base_url) {
    const JsonValue* session = last_member(answer, "session");
    if (!session || !session->is_string()) return std::unexpected(nonsense_answer_message("no session"));
    return write_secret(session_entry(base_url), session->string);
}

std::expected<void, std::string> forget_session() { return delete_secret(session_entry(server_base_url())); }

}  // namespace lekta::app
