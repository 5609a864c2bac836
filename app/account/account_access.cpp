#include "app/account/account_access.hpp"

#include "app/account/account_client_config.hpp"
#include "app/account/account_server.hpp"
#include "app/account/account_session.hpp"

namespace lekta::app {

AccountAccess current_account_access() {
    AccountAccess access;
    // One reading of the slot, so the address and the wording name the same server.
    if (auto server = connected_server(); server && server->url) {
        access.base_url = *server->url;
        access.kind = ServerKind::Connected;
    } else {
        access.base_url = account_client_config().default_server_url;
        access.kind = server ? ServerKind::Connected : ServerKind::Default;
    }
    const SecretEntry entry = session_entry(access.base_url);
    access.load_session = [entry] { return read_secret(entry); };
    access.forget_session = [entry] { return delete_secret(entry); };
    return access;
}

}  // namespace lekta::app
