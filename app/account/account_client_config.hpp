#pragma once

// How the account client reaches the account server: the default server's address, an extra
// certificate file for HTTPS, and the time limits of its requests. The program runs with the
// build's settings; tests put in their own (their server's address, shorter limits).

#include <chrono>
#include <string>

namespace lekta::app {

struct AccountClientConfig {
    // The default account server's base address, without a trailing slash.
    std::string default_server_url;
    // A PEM file of certificates trusted besides the system's; empty for none.
    std::string extra_ca_file;
    // Overall limits of one request, from its start to the end of its answer.
    std::chrono::milliseconds json_time_limit = std::chrono::seconds(300);
    std::chrono::milliseconds transfer_time_limit = std::chrono::seconds(2700);
    std::chrono::milliseconds description_time_limit = std::chrono::seconds(20);
    // Limit for making the connection, for every request.
    std::chrono::milliseconds connect_time_limit = std::chrono::seconds(20);

    // The build's settings with the limits above.
    static AccountClientConfig configured();
};

// A copy of the configuration in force.
AccountClientConfig account_client_config();
// Replaces it; requests that start afterwards use the new one.
void set_account_client_config(AccountClientConfig config);

}  // namespace lekta::app
