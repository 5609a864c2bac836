/*
 * Tells an account which files it lacks, and stores and serves single files under their SHA-256.
 * Each route needs a session and works on the caller's own account in call.state.files, so the
 * same bytes are held, and counted, once per account.
 */
#include "random_ids.hpp"
#include "routes.hpp"

namespace lekta::test_server {
namespace {

Answer missing(RouteCall& call, const nlohmann::json& body) {
    const auto& files = body["files"];
    if (files.empty() || files.size() > 500) return bad_request(call.request, "1 to 500 files are asked about");
    nlohmann::ordered_json lacking = nlohmann::ordered_json::array();
    for (const auto& sha : files) {
        if (!sha.is_string() || !is_sha256(sha.get<std::string>()))
            return bad_request(call.request, "not a SHA-256: " + sha.dump());
        if (!call.state.files.has(call.caller->account_id, sha.get<std::string>())) lacking.push_back(sha.get<std::string>());
    }
    return json_answer({{"missing", lacking}});
}

Answer upload(RouteCall& call) {
    const std::string& sha = call.ids[0];
    const std::string& account_id = call.caller->account_id;
    if (!is_sha256(sha)) return bad_request(call.request, "not a SHA-256: " + sha);
    if (call.body.size() > largest_file) return refusal(413, "too_large");
    const Account& account = *call.state.accounts.find(account_id);
    // A file already held skips the quota, because putting it again replaces its size instead of
    // adding to it. With a quota of 100 and 90 used, a new file of 10 fits and one of 11 is
    // refused.
    if (!call.state.files.has(account_id, sha) && call.state.files.used(account_id) + call.body.size() > account.quota)
        return refusal(507, "storage_full");
    // Hashing comes last, so a body that is too large is refused without it.
    if (sha256_hex(call.body) != sha) return refusal(400, "damaged");
    call.state.files.put(account_id, sha, call.body);
    return json_answer(nlohmann::ordered_json::object());
}

Answer download(RouteCall& call) {
    const std::string& sha = call.ids[0];
    if (!is_sha256(sha)) return bad_request(call.request, "not a SHA-256: " + sha);
    // The bytes are not hashed again, so those set by corrupt() reach the client.
    auto bytes = call.state.files.read(call.caller->account_id, sha);
    if (!bytes) return refusal(404, "file_missing");
    return bytes_answer(std::move(*bytes));
}

}  // namespace

std::vector<Route> file_routes() {
    return {{"POST", "/v1/files/missing", Access::Session, with_body({{"files", JsonType::Array}}, missing)},
            {"PUT", "/v1/files/{}", Access::Session, upload},
            {"GET", "/v1/files/{}", Access::Session, download}};
}

}  // namespace lekta::test_server
