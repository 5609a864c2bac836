/*
 * Sends changes of the account with the stored session, and forgets that session when the sign-in
 * ends. Signing out forgets it whatever the server answers; deleting the account forgets it only
 * after the server has accepted.
 */
#include "app/account/account_management.hpp"

#include "app/account/account_session.hpp"
#include "app/account/server_requests.hpp"
#include "core/base/json_writer.hpp"

namespace lekta::app {

std::expected<void, std::string> change_password(const std::string& password, const std::string& new_password) {
    JsonWriter body;
    body.begin_object().key("password").string(password).key("new_password").string(new_password).end_object();
    auto answer = session_post_json("/v1/account/password", body.take());
    if (!answer) return std::unexpected(std::move(answer.error()));
    return {};
}

std::expected<void, std::string> log_out_remote() {
    auto session = load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    // Sent while the session is still at hand; the ignored result lets a user sign out with the
    // server unreachable.
    if (*session) (void)post_json("/v1/logout", *session, "{}");
    return forget_session();
}

std::expected<void, std::string> remove_device(const std::string& id) {
    // No length limit here, and the empty id passes: the server decides.
    for (unsigned char c : id)
        if (!is_id_character(c)) return std::unexpected("invalid device");
    // The id goes into the path unescaped, which the check above permits: a "/" or "?" in it would
    // address something else.
    return session_delete("/v1/devices/" + id);
}

std::expected<void, std::string> delete_account() {
    if (auto deleted = session_delete("/v1/account"); !deleted) return deleted;
    return forget_session();
}

}  // namespace lekta::app
