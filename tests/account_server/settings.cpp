#include "settings.hpp"

namespace lekta::test_server {

void to_json(nlohmann::json& json, const Settings& settings) {
    json = {{"description", settings.description},
            {"protocol", settings.protocol},
            {"builtin_description", settings.builtin_description},
            {"invites", settings.invites},
            {"code_lifetime", settings.code_lifetime},
            {"password_tries", settings.password_tries},
            {"sender", settings.sender},
            {"clock", settings.clock ? nlohmann::json(*settings.clock) : nlohmann::json()},
            {"sync_page_size", settings.sync_page_size},
            {"friends_size", settings.friends_size},
            {"max_circles", settings.max_circles},
            {"loan_seconds", settings.loan_seconds},
            {"invites_mailed", settings.invites_mailed}};
}

void from_json(const nlohmann::json& json, Settings& settings) {
    const Settings defaults;
    settings.description = json.value("description", defaults.description);
    settings.protocol = json.value("protocol", defaults.protocol);
    settings.builtin_description = json.value("builtin_description", defaults.builtin_description);
    settings.invites = json.value("invites", defaults.invites);
    settings.code_lifetime = json.value("code_lifetime", defaults.code_lifetime);
    settings.password_tries = json.value("password_tries", defaults.password_tries);
    settings.sender = json.value("sender", defaults.sender);
    settings.sync_page_size = json.value("sync_page_size", defaults.sync_page_size);
    settings.friends_size = json.value("friends_size", defaults.friends_size);
    settings.max_circles = json.value("max_circles", defaults.max_circles);
    settings.loan_seconds = json.value("loan_seconds", defaults.loan_seconds);
    settings.invites_mailed = json.value("invites_mailed", defaults.invites_mailed);
    const auto clock = json.find("clock");
    settings.clock = clock == json.end() || clock->is_null() ? std::nullopt : std::optional(clock->get<std::int64_t>());
}

Settings patched(const Settings& settings, const nlohmann::json& patch) {
    nlohmann::json merged = settings;
    merged.merge_patch(patch);
    return merged.get<Settings>();
}

}  // namespace lekta::test_server
