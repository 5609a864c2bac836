/*
 * Serves POST /v1/sync by joining the route table to the sync state. The route entry names the
 * fields of the outer body, exchange then has check_items look into every item, and the first bad
 * one turns into a bad request before anything is merged. The merge can therefore read kind, key
 * and pairs without testing their types again.
 */
#include "routes.hpp"

namespace lekta::test_server {
namespace {

// The items of a sync body, checked as strictly as the body itself.
std::expected<void, std::string> check_items(const nlohmann::json& items) {
    for (const auto& item : items) {
        if (auto checked = check_object(item, {{"fields", JsonType::Object}, {"key", JsonType::String}, {"kind", JsonType::String}});
            !checked)
            return checked;
        const std::string kind = item["kind"];
        if (kind != "book" && kind != "series" && kind != "collection") return std::unexpected("unknown kind " + kind);
        for (const auto& [name, pair] : item["fields"].items()) {
            // The size test has to stand before pair[1], since reading past the end of a const
            // JSON array is undefined.
            if (!pair.is_array() || pair.size() != 2 || !is_int64(pair[1]))
                return std::unexpected("the field " + name + " is not [value, stamp]: " + pair.dump());
        }
    }
    return {};
}

Answer exchange(RouteCall& call, const nlohmann::json& body) {
    if (auto checked = check_items(body["items"]); !checked) return bad_request(call.request, checked.error());
    // Relies on Access::Session below: the caller and its account must exist by now.
    const Account& account = *call.state.accounts.find(call.caller->account_id);
    return call.state.sync.exchange({account.id, account.ending, account.active, account.ended}, body,
                                    call.state.settings.sync_page_size, call.now * 1000);
}

}  // namespace

std::vector<Route> sync_routes() {
    using enum JsonType;
    return {{"POST", "/v1/sync", Access::Session,
             with_body({{"account", StringOrNull}, {"items", Array}, {"library", StringOrNull}, {"since", Integer}},
                       exchange)}};
}

}  // namespace lekta::test_server
