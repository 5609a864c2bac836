/*
 * Turns a billing request into a browser page: the account server picks the address and the
 * desktop opens it.
 */
#include "app/account/billing_page.hpp"

#include "app/account/server_messages.hpp"
#include "app/account/server_requests.hpp"
#include "app/desktop/open_with_desktop.hpp"

namespace lekta::app {

std::expected<void, std::string> open_billing(bool manage) {
    auto answer = session_post_json(manage ? "/v1/billing/portal" : "/v1/billing/checkout", "{}");
    if (!answer) return std::unexpected(std::move(answer.error()));
    const JsonValue* url = last_member(*answer, "url");
    if (!url || !url->is_string() || !url->string.starts_with("https://"))
        return std::unexpected(std::string(kBillingUnavailableText));
    return open_with_desktop(url->string);
}

}  // namespace lekta::app
