#pragma once

// The account server of the tests: the /v1/ protocol over real sockets on 127.0.0.1, with
// its state set and read from the test. Start one per test (see account_server_fixture.hpp)
// or run the program lekta-test-server and drive it through its /_test/ control routes, which
// mirror the methods below.
//
// Every method is safe to call from the test's thread while the server answers on its own.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "account_state.hpp"
#include "overrides.hpp"
#include "request_log.hpp"
#include "server_state.hpp"
#include "settings.hpp"

namespace httplib {
class Server;
}

namespace lekta::test_server {

struct TlsFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, without a password
};

struct ServerOptions {
    int port = 0;  // 0: any free port, see port()
    std::optional<TlsFiles> tls;  // HTTPS with these files; none: plain HTTP
};

class AccountServer {
public:
    // Listens on 127.0.0.1 and answers on its own thread once constructed; throws
    // std::runtime_error when it cannot listen or load the TLS files.
    explicit AccountServer(ServerOptions options = {});
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT", or https with TLS; no trailing slash.
    std::string base_url() const;
    // Releases held answers, stops listening and waits for the server's thread. Called by the
    // destructor; calling it twice is harmless.
    void stop();

    // --- Settings: the description, registration, invites, password rule, code lifetime,
    // password tries, the sender, the clock.
    Settings settings() const;
    void change_settings(const std::function<void(Settings&)>& change);
    // Back to the state of a new server: settings, accounts, codes, uploads, the request log
    // and overrides. Held answers are released.
    void reset();

    // --- Accounts.
    // The login codes mailed to the address, oldest first.
    std::vector<MailedCode> codes_mailed(std::string_view email) const;
    // The newest code mailed to the address, or none.
    std::optional<std::string> last_code(std::string_view email) const;
    // Makes an account directly (replacing one with the same address); gives its id.
    std::string create_account(const NewAccount& account);
    // Signs a new device in to an existing account and gives its session token.
    std::optional<std::string> sign_in(std::string_view email, const std::string& device);
    // Grants or ends a plan, sets customer or deletes; false for an unknown address.
    bool change_account(std::string_view email, const AccountChange& change);
    // The account as GET /v1/account answers it (no device is current), or none.
    std::optional<nlohmann::ordered_json> account(std::string_view email) const;
    // The files uploaded to /v1/send, oldest first.
    std::vector<Upload> uploads() const;

    // --- Sync and files; false or none for an unknown address.
    // Deletes the account's synced library: its records go and it gets a new library id.
    bool delete_library(std::string_view email);
    // Puts fields ({name: [value, stamp]}) into a record as they are, past the merge.
    bool put_sync_item(std::string_view email, const std::string& kind, const std::string& key,
                       const nlohmann::json& fields);
    // {"library", "sequence", "items": [{kind, key, fields: {name: [value, stamp]}}]}: the
    // account's synced records; "sequence" stays put once devices have gone quiet.
    std::optional<nlohmann::json> synced_library(std::string_view email);
    // The bytes served for the SHA-256, or none when the account does not hold it.
    std::optional<std::string> stored_file(std::string_view email, std::string_view sha) const;
    // From now on GET /v1/files/{sha} serves these bytes instead.
    bool corrupt_file(std::string_view email, std::string_view sha, std::string bytes);

    // --- The request log: every /v1/ request in arrival order.
    std::vector<LoggedRequest> requests() const;
    void clear_requests();

    // --- Fault scripting.
    // For the next /v1/ request, whatever its path (several wait in order).
    void override_next(Override override);
    // For every request to the path (the target without its query), until cleared.
    void override_path(std::string path, Override override);
    void clear_overrides();
    // Lets every held answer go on.
    void release_held();
    std::size_t held() const;
    // True once at least count answers are held, false after the timeout.
    bool wait_until_held(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void serve(const httplib::Request& request, const std::string& body, httplib::Response& response);
    void serve_v1(const httplib::Request& request, const std::string& body, httplib::Response& response);
    Answer route(const httplib::Request& request, const std::string& body);
    // The id of the account with the address; the caller holds the state lock.
    std::optional<std::string> account_id(std::string_view email) const;

    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;
    std::thread thread_;
    std::once_flag stopped_;

    mutable std::mutex state_mutex_;
    ServerState state_;
    RequestLog log_;
    Overrides overrides_;
};

}  // namespace lekta::test_server
