/*
 * Maps requests under /_test/ onto calls of AccountServer and packs what they return as JSON.
 * answer_control turns the body text into JSON first, then answer compares method and path with
 * one route after another and runs the first that fits. The routes check the body by reading it:
 * at() and get() throw on an absent member or a wrong type, and the single catch in answer_control
 * makes a 400 of that. A request that fits no route gets a 404 instead.
 */
#include "control_routes.hpp"

#include "account_server.hpp"
#include "base64.hpp"
#include "route_match.hpp"
#include "strict_json.hpp"

namespace lekta::test_server {
namespace {

// By default dump() throws on text that is not valid UTF-8. The replace handler puts U+FFFD in
// place of the bad bytes, so odd bytes in stored or logged text still give an answer. The -1 keeps
// the JSON on one line.
Answer control_json(const nlohmann::json& value) {
    return {200, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"};
}

// An unknown account or file is also a 400 here, told apart by the reason. The 404 is kept for a
// route that does not exist.
Answer control_error(std::string_view reason) {
    return {400, nlohmann::json{{"error", "control"}, {"reason", reason}}.dump(), "application/json"};
}

// JSON null means no plan. Otherwise the three members are all required, and at() throws when one
// is absent.
std::optional<Plan> plan_from(const nlohmann::json& json) {
    if (json.is_null()) return std::nullopt;
    return Plan{json.at("until").get<std::int64_t>(), json.at("ends").get<bool>(), json.at("late").get<bool>()};
}

// An optional text that is not set becomes JSON null, so the member is present in every upload.
// The body goes out as Base64 because its bytes need not be valid UTF-8.
nlohmann::json upload_json(const Upload& upload) {
    const auto optional = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json();
    };
    return {{"to", upload.to},
            {"name", upload.name},
            {"test", optional(upload.test)},
            {"token", optional(upload.token)},
            {"session", optional(upload.session)},
            {"body_base64", encode_base64(upload.body)}};
}

// A member is assigned only when the body has it, which keeps "absent" apart from "null":
// {"email": E, "deletes": null} assigns an empty optional to deletes and touches no other field of
// the change. The server is called once, after everything has been read, so a member of the wrong
// type throws before the account is changed.
Answer change_account(AccountServer& server, const nlohmann::json& body) {
    AccountChange change;
    if (body.contains("plan")) change.plan = plan_from(body.at("plan"));
    if (body.contains("customer")) change.customer = body.at("customer").get<bool>();
    if (body.contains("deletes"))
        change.deletes = body.at("deletes").is_null() ? std::nullopt
                                                      : std::optional(body.at("deletes").get<std::int64_t>());
    if (body.contains("ending")) change.ending = body.at("ending").get<bool>();
    if (body.contains("active")) change.active = body.at("active").get<bool>();
    if (body.contains("ended")) change.ended = body.at("ended").get<bool>();
    if (body.contains("quota")) change.quota = body.at("quota").get<std::uint64_t>();
    if (!server.change_account(body.at("email").get<std::string>(), change)) return control_error("no such account");
    return control_json(nlohmann::json::object());
}

// Paths are compared whole, and a new route needs its own block above the final 404. Query values
// come from get_param_value, which gives an empty text for a parameter that was not sent, whereas
// an absent body member throws.
Answer answer(AccountServer& server, const httplib::Request& request, const nlohmann::json& body) {
    const std::string path(target_path(request.target));
    const std::string& method = request.method;
    const auto route = [&](std::string_view wanted_method, std::string_view wanted_path) {
        return method == wanted_method && path == wanted_path;
    };
    if (route("GET", "/_test/settings")) return control_json(server.settings());
    if (route("POST", "/_test/settings")) {
        // The new settings are worked out before change_settings is entered, so an exception from
        // a bad member leaves the server's settings untouched.
        const Settings changed = patched(server.settings(), body);
        server.change_settings([&](Settings& settings) { settings = changed; });
        return control_json(changed);
    }
    if (route("POST", "/_test/reset")) {
        server.reset();
        return control_json(nlohmann::json::object());
    }
    if (route("GET", "/_test/codes")) {
        nlohmann::json codes = nlohmann::json::array();
        for (const auto& mailed : server.codes_mailed(request.get_param_value("email"))) codes.push_back(mailed.code);
        return control_json({{"codes", codes}});
    }
    if (route("POST", "/_test/accounts")) {
        // Leaving the password out creates an account without one. A null password is not the
        // same: get<std::string>() throws on it, and the answer is a 400.
        const auto password = body.contains("password") ? std::optional(body.at("password").get<std::string>())
                                                        : std::nullopt;
        return control_json({{"id", server.create_account({body.at("email").get<std::string>(), password})}});
    }
    if (route("POST", "/_test/sessions")) {
        const auto session = server.sign_in(body.at("email").get<std::string>(), body.at("device").get<std::string>());
        if (!session) return control_error("no such account");
        return control_json({{"session", *session}});
    }
    if (route("POST", "/_test/account")) return change_account(server, body);
    if (route("GET", "/_test/account")) {
        const auto account = server.account(request.get_param_value("email"));
        if (!account) return control_error("no such account");
        // Dumped and parsed again to get the plain nlohmann::json that control_json takes.
        return control_json(nlohmann::json::parse(account->dump()));
    }
    if (route("POST", "/_test/sync/delete")) {
        if (!server.delete_library(body.at("email").get<std::string>())) return control_error("no such account");
        return control_json(nlohmann::json::object());
    }
    if (route("POST", "/_test/sync/items")) {
        if (!server.put_sync_item(body.at("email").get<std::string>(), body.at("kind").get<std::string>(),
                                  body.at("key").get<std::string>(), body.at("fields")))
            return control_error("no such account");
        return control_json(nlohmann::json::object());
    }
    if (route("GET", "/_test/sync")) {
        const auto library = server.synced_library(request.get_param_value("email"));
        if (!library) return control_error("no such account");
        return control_json(*library);
    }
    if (route("GET", "/_test/files")) {
        const auto bytes = server.stored_file(request.get_param_value("email"), request.get_param_value("sha"));
        if (!bytes) return control_error("no such file");
        return control_json({{"body_base64", encode_base64(*bytes)}});
    }
    if (route("POST", "/_test/files/corrupt")) {
        // Decoded before the server is asked, so bad Base64 has its own reason and changes
        // nothing.
        const auto bytes = decode_base64(body.at("body_base64").get<std::string>());
        if (!bytes) return control_error("body_base64 is not Base64");
        if (!server.corrupt_file(body.at("email").get<std::string>(), body.at("sha").get<std::string>(), *bytes))
            return control_error("no such account");
        return control_json(nlohmann::json::object());
    }
    if (route("GET", "/_test/uploads")) {
        nlohmann::json uploads = nlohmann::json::array();
        for (const auto& upload : server.uploads()) uploads.push_back(upload_json(upload));
        return control_json({{"uploads", uploads}});
    }
    if (route("GET", "/_test/requests")) {
        nlohmann::json requests = nlohmann::json::array();
        for (const auto& logged : server.requests()) requests.push_back(to_json(logged));
        return control_json({{"requests", requests}});
    }
    if (route("DELETE", "/_test/requests")) {
        server.clear_requests();
        return control_json(nlohmann::json::object());
    }
    if (route("POST", "/_test/overrides")) {
        // The whole body is handed over, "path" included. An error returns before any override is
        // set; after that, the presence of "path" alone picks between the two kinds.
        auto override = override_from_json(body);
        if (!override) return control_error(override.error());
        if (body.contains("path")) server.override_path(body.at("path").get<std::string>(), std::move(*override));
        else server.override_next(std::move(*override));
        return control_json(nlohmann::json::object());
    }
    if (route("DELETE", "/_test/overrides")) {
        server.clear_overrides();
        return control_json(nlohmann::json::object());
    }
    if (route("POST", "/_test/release")) {
        server.release_held();
        return control_json(nlohmann::json::object());
    }
    if (route("GET", "/_test/held")) return control_json({{"held", server.held()}});
    // Reached by a known path with the wrong method too, such as PUT /_test/settings. It carries
    // no reason, unlike control_error.
    return {404, R"({"error":"control"})", "application/json"};
}

}  // namespace

// An empty body counts as {}, so routes that need no members work without one. A body that is
// valid JSON but not an object, such as [], fails at the first at() with a member name.
Answer answer_control(AccountServer& server, const httplib::Request& request, const std::string& body_text) {
    nlohmann::json body = nlohmann::json::object();
    if (!body_text.empty()) {
        auto parsed = parse_strict(body_text);
        if (!parsed) return control_error(parsed.error());
        body = std::move(*parsed);
    }
    // Only the JSON library's exceptions are answered here; others pass on to the caller. Example:
    // {} sent to POST /_test/accounts throws at at("email") and comes back as a 400 with the
    // library's message as reason.
    try {
        return answer(server, request, body);
    } catch (const nlohmann::json::exception& error) {
        return control_error(error.what());
    }
}

}  // namespace lekta::test_server
