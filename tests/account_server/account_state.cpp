/*
 * Keeps accounts, their devices, sessions, mailed codes and uploads in memory and turns each
 * protocol step into an answer. A login by code, password or registration ends in open_session(),
 * which adds a device and a token; caller() later turns that token back into account and device
 * ids. Sessions refer to accounts by id, so whatever erases an account must end its sessions too.
 * Codes are kept by address, apart from accounts. Nothing here locks, so callers must take turns,
 * and the time is passed in.
 */
#include "account_state.hpp"

#include <algorithm>

#include "random_ids.hpp"

namespace lekta::test_server {
namespace {

bool is_email(std::string_view email) { return email.find('@') != std::string_view::npos; }

// What happens to an address the server does not know when it signs in by code.
std::optional<Answer> refuse_unknown_address(const Settings& settings) {
    // Any other registration value lets the address in, and verify_code() then makes the account.
    // Signing in by code has no way to present an invite, so "invite" refuses too.
    if (settings.description.registration == "closed") return refusal(403, "registration_closed");
    if (settings.description.registration == "invite") return refusal(403, "not_invited");
    return std::nullopt;
}

Answer session_answer(const std::string& token) { return json_answer({{"session", token}}); }

// Counts bytes, not characters, and the minimum itself is enough: with password_min 8, seven bytes
// are weak and eight are not.
bool weak(const Settings& settings, const std::string& password) {
    return password.size() < settings.description.password_min;
}

}  // namespace

nlohmann::ordered_json account_json(const Account& account, std::string_view current_device) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const auto& device : account.devices)
        devices.push_back({{"id", device.id},
                           {"name", device.name},
                           {"seen", device.seen},
                           {"current", device.id == current_device}});
    // Stays null when there is no plan, so the answer still has the member.
    nlohmann::ordered_json plan;
    if (account.plan)
        plan = {{"until", account.plan->until}, {"ends", account.plan->ends}, {"late", account.plan->late}};
    return {{"email", account.email},
            {"plan", plan},
            {"deletes", account.deletes ? nlohmann::ordered_json(*account.deletes) : nlohmann::ordered_json()},
            {"customer", account.customer},
            {"devices", devices}};
}

// Looking a session up also marks its device as seen now. at() throws if the account is gone,
// which is why sessions must not outlive their account.
std::optional<Caller> AccountState::caller(std::string_view token, std::int64_t now) {
    const auto session = sessions_.find(token);
    if (session == sessions_.end()) return std::nullopt;
    auto& devices = accounts_.at(session->second.account_id).devices;
    for (auto& device : devices)
        if (device.id == session->second.device_id) device.seen = now;
    return session->second;
}

Answer AccountState::send_code(const Settings&, const std::string& email, const std::string& language,
                               std::int64_t now) {
    if (!is_email(email)) return refusal(400, "email");
    // Added to the earlier codes, which stay valid until used or expired. The answer is the same
    // whether or not the address has an account; registration is first looked at in verify_code().
    codes_[email].push_back({random_login_code(), language, now, false});
    return json_answer(nlohmann::ordered_json::object());
}

Answer AccountState::verify_code(const Settings& settings, const std::string& email, const std::string& code,
                                 const std::string& device, std::int64_t now) {
    auto mailed = codes_.find(email);
    if (mailed == codes_.end()) return refusal(401, "code");
    const auto it = std::find_if(mailed->second.begin(), mailed->second.end(),
                                 [&](const MailedCode& sent) { return sent.code == code && !sent.used; });
    if (it == mailed->second.end()) return refusal(401, "code");
    // The limit itself still passes: with a lifetime of 600, a code mailed at 1000 works at 1600
    // and gets 410 at 1601.
    if (now - it->mailed_at > settings.code_lifetime) return refusal(410, "code_expired");
    Account* account = changeable_by_email(email);
    if (!account) {
        if (auto refused = refuse_unknown_address(settings)) return *refused;
        account = &accounts_.at(create_account({email, std::nullopt}));
    }
    // Marked only after the last refusal, so a code turned down because registration is closed can
    // be tried again once it opens.
    it->used = true;
    return session_answer(open_session(*account, device, now));
}

Answer AccountState::password_login(const Settings& settings, const std::string& email, const std::string& password,
                                    const std::string& device, std::int64_t now) {
    Account* account = changeable_by_email(email);
    if (!account) return refusal(401, "password");
    // Checked before the password, so the right one no longer helps: with password_tries 3, three
    // wrong passwords get 401 each and the fourth login gets 429 whatever it sends.
    if (account->wrong_passwords >= settings.password_tries) return refusal(429, "too_many_tries");
    // An account made by code has no password; an empty optional differs from every string, so
    // such a login is refused.
    if (account->password != password) {
        ++account->wrong_passwords;
        return refusal(401, "password");
    }
    account->wrong_passwords = 0;
    return session_answer(open_session(*account, device, now));
}

Answer AccountState::register_account(Settings& settings, const std::string& email,
                                      const std::optional<std::string>& invite, const std::string& password,
                                      const std::string& device, std::int64_t now) {
    if (!is_email(email)) return refusal(400, "email");
    const std::string& registration = settings.description.registration;
    if (registration == "closed") return refusal(403, "registration_closed");
    auto& invites = settings.invites;
    const auto invited = invite ? std::find(invites.begin(), invites.end(), *invite) : invites.end();
    if (registration == "invite" && invited == invites.end()) return refusal(403, "invite");
    if (weak(settings, password)) return refusal(400, "weak_password");
    // Needed before create_account(), which would replace the existing account and end its
    // sessions.
    if (find_by_email(email)) return refusal(409, "email_taken");
    // Used up only once nothing can refuse any more, so a weak password or a taken address does
    // not cost the invite. Under open registration an invite is ignored and stays in the list.
    if (registration == "invite") invites.erase(invited);
    return session_answer(open_session(accounts_.at(create_account({email, password})), device, now));
}

Answer AccountState::account(const Caller& caller) const {
    return json_answer(account_json(accounts_.at(caller.account_id), caller.device_id));
}

Answer AccountState::change_password(const Settings& settings, const Caller& caller, const std::string& password,
                                     const std::string& new_password) {
    Account& account = accounts_.at(caller.account_id);
    if (account.password != password) return refusal(403, "password");
    if (weak(settings, new_password)) return refusal(400, "weak_password");
    // Existing sessions stay open, on this device and on others.
    account.password = new_password;
    return json_answer(nlohmann::ordered_json::object());
}

Answer AccountState::logout(std::string_view token) {
    const auto session = sessions_.find(token);
    // A copy, because end_sessions_of() erases the entry it comes from while the ids are still
    // needed.
    const Caller caller = session->second;
    auto& devices = accounts_.at(caller.account_id).devices;
    std::erase_if(devices, [&](const Device& device) { return device.id == caller.device_id; });
    end_sessions_of(caller.account_id, caller.device_id);
    return json_answer(nlohmann::ordered_json::object());
}

Answer AccountState::remove_device(const Caller& caller, std::string_view device_id) {
    auto& devices = accounts_.at(caller.account_id).devices;
    // Searches the caller's own devices only, so another account's device id gets the same 404 as
    // an unknown one. Callers may remove the device they are using, which ends their own session.
    if (std::erase_if(devices, [&](const Device& device) { return device.id == device_id; }) == 0)
        return refusal(404, "device");
    end_sessions_of(caller.account_id, device_id);
    return json_answer(nlohmann::ordered_json::object());
}

Answer AccountState::delete_account(const Caller& caller) {
    // Without this, the next request with one of the old tokens would make caller() throw. Mailed
    // codes and uploads are kept.
    end_sessions_of(caller.account_id, std::nullopt);
    accounts_.erase(caller.account_id);
    return json_answer(nlohmann::ordered_json::object());
}

Answer AccountState::billing(const Settings& settings, const Caller& caller, std::string_view page) const {
    const Account& account = accounts_.at(caller.account_id);
    // Billing switched off outranks the checks of the single pages. A checkout needs an account
    // without a plan, a portal one that is already a customer.
    if (!settings.description.billing) return refusal(404, "billing");
    if (page == "checkout" && account.plan) return refusal(409, "already_subscribed");
    if (page == "portal" && !account.customer) return refusal(404, "billing_missing");
    return json_answer({{"url", "https://pay.invalid/" + std::string(page) + "/" + account.id}});
}

Answer AccountState::deliver(Upload upload) {
    uploads_.push_back(std::move(upload));
    return json_answer(nlohmann::ordered_json::object());
}

std::vector<MailedCode> AccountState::codes_mailed(std::string_view email) const {
    const auto it = codes_.find(email);
    return it == codes_.end() ? std::vector<MailedCode>{} : it->second;
}

std::string AccountState::create_account(const NewAccount& account) {
    // Keeps an address unique among the accounts. The replacement gets a new id, so nothing stored
    // under the old id carries over to it.
    if (const Account* taken = find_by_email(account.email)) {
        end_sessions_of(taken->id, std::nullopt);
        accounts_.erase(taken->id);
    }
    Account created;
    created.id = random_id();
    created.email = account.email;
    created.password = account.password;
    // Copied because created is moved into the map on the next line, and the id is still needed as
    // key and result.
    const std::string id = created.id;
    accounts_.emplace(id, std::move(created));
    return id;
}

// Skips password, tries and registration, but never makes an account.
std::optional<std::string> AccountState::sign_in(std::string_view email, const std::string& device, std::int64_t now) {
    Account* account = changeable_by_email(email);
    if (!account) return std::nullopt;
    return open_session(*account, device, now);
}

bool AccountState::change_account(std::string_view email, const AccountChange& change) {
    Account* account = changeable_by_email(email);
    if (!account) return false;
    // A member left unset keeps the account's value, so changing the quota alone leaves the plan
    // as it is.
    if (change.plan) account->plan = *change.plan;
    if (change.customer) account->customer = *change.customer;
    if (change.deletes) account->deletes = *change.deletes;
    if (change.ending) account->ending = *change.ending;
    if (change.active) account->active = *change.active;
    if (change.ended) account->ended = *change.ended;
    if (change.quota) account->quota = *change.quota;
    return true;
}

const Account* AccountState::find_by_email(std::string_view email) const {
    for (const auto& [id, account] : accounts_)
        if (account.email == email) return &account;
    return nullptr;
}

Account* AccountState::changeable_by_email(std::string_view email) {
    // Casting const away is allowed because this object is not const here; it saves a second copy
    // of the search.
    return const_cast<Account*>(std::as_const(*this).find_by_email(email));
}

const Account* AccountState::find(std::string_view id) const {
    const auto it = accounts_.find(id);
    return it == accounts_.end() ? nullptr : &it->second;
}

// Adds a new device each time, even under a name already in use: two logins as "phone" give two
// devices with separate tokens.
std::string AccountState::open_session(Account& account, const std::string& device, std::int64_t now) {
    Device added{.id = random_id(), .name = device, .seen = now};
    std::string token = random_token();
    sessions_.emplace(token, Caller{account.id, added.id});
    account.devices.push_back(std::move(added));
    return token;
}

void AccountState::end_sessions_of(std::string_view account_id, std::optional<std::string_view> device_id) {
    // Without a device id this ends the sessions of the whole account. The device entries
    // themselves are left to the caller.
    std::erase_if(sessions_, [&](const auto& session) {
        return session.second.account_id == account_id && (!device_id || session.second.device_id == *device_id);
    });
}

}  // namespace lekta::test_server
