#pragma once

// Accounts, their devices and sessions, the login codes mailed, and the uploads of the
// delivery service. Not thread-safe: the server holds its state lock around every call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "settings.hpp"

namespace lekta::test_server {

struct Plan {
    std::int64_t until = 0;
    bool ends = false;
    bool late = false;
};

struct Device {
    std::string id;
    std::string name;
    std::int64_t seen = 0;
};

struct Account {
    std::string id;
    std::string email;
    std::optional<std::string> password;  // none: the account signs in by code only
    std::optional<Plan> plan;
    std::optional<std::int64_t> deletes;
    bool customer = false;
    std::vector<Device> devices;
    int wrong_passwords = 0;
    // Sync and files.
    bool ending = false;  // sync answers "ends": true
    bool active = true;   // false: sync refuses with not_active
    bool ended = false;   // sync refuses with ended
    std::uint64_t quota = 3ull << 30;  // bytes of files the account may hold
};

// A login code and the language of the mail that carried it.
struct MailedCode {
    std::string code;
    std::string language;
    std::int64_t mailed_at = 0;
    bool used = false;
};

// A file uploaded to the delivery service, as the server understood it.
struct Upload {
    std::vector<std::string> to;       // X-Lekta-To split at commas
    std::string name;                  // X-Lekta-Name percent-decoded
    std::optional<std::string> test;   // X-Lekta-Test
    std::optional<std::string> token;  // the bearer token
    std::optional<std::string> session;
    std::string body;
};

// The account and device of the session that asks.
struct Caller {
    std::string account_id;
    std::string device_id;
};

struct NewAccount {
    std::string email;
    std::optional<std::string> password;
};

// What the control changes in an account; a member left empty stays as it is.
struct AccountChange {
    std::optional<std::optional<Plan>> plan;
    std::optional<bool> customer;
    std::optional<std::optional<std::int64_t>> deletes;
    std::optional<bool> ending;
    std::optional<bool> active;
    std::optional<bool> ended;
    std::optional<std::uint64_t> quota;
};

class AccountState {
public:
    // The caller of a valid session, whose device is then seen at now.
    std::optional<Caller> caller(std::string_view token, std::int64_t now);

    Answer send_code(const Settings& settings, const std::string& email, const std::string& language, std::int64_t now);
    Answer verify_code(const Settings& settings, const std::string& email, const std::string& code,
                       const std::string& device, std::int64_t now);
    Answer password_login(const Settings& settings, const std::string& email, const std::string& password,
                          const std::string& device, std::int64_t now);
    Answer register_account(Settings& settings, const std::string& email, const std::optional<std::string>& invite,
                            const std::string& password, const std::string& device, std::int64_t now);
    Answer account(const Caller& caller) const;
    Answer change_password(const Settings& settings, const Caller& caller, const std::string& password,
                           const std::string& new_password);
    Answer logout(std::string_view token);
    Answer remove_device(const Caller& caller, std::string_view device_id);
    Answer delete_account(const Caller& caller);
    Answer billing(const Settings& settings, const Caller& caller, std::string_view page) const;
    Answer deliver(Upload upload);

    // Control.
    std::vector<MailedCode> codes_mailed(std::string_view email) const;
    // The new account's id; the account is replaced when the address is taken.
    std::string create_account(const NewAccount& account);
    // A new device and session for an existing account; none for an unknown address.
    std::optional<std::string> sign_in(std::string_view email, const std::string& device, std::int64_t now);
    bool change_account(std::string_view email, const AccountChange& change);
    const Account* find_by_email(std::string_view email) const;
    const Account* find(std::string_view id) const;
    // The address of an account that exists.
    const std::string& email_of(std::string_view id) const { return find(id)->email; }
    const std::vector<Upload>& uploads() const { return uploads_; }

private:
    Account* changeable_by_email(std::string_view email);
    // A new device on the account and the token of a session for it.
    std::string open_session(Account& account, const std::string& device, std::int64_t now);
    void end_sessions_of(std::string_view account_id, std::optional<std::string_view> device_id);

    std::map<std::string, Account, std::less<>> accounts_;  // by id
    std::map<std::string, Caller, std::less<>> sessions_;   // by token
    std::map<std::string, std::vector<MailedCode>, std::less<>> codes_;  // by address
    std::vector<Upload> uploads_;
};

// {"email", "plan", "deletes", "customer", "devices"} with current set for the asking device.
nlohmann::ordered_json account_json(const Account& account, std::string_view current_device);

}  // namespace lekta::test_server
