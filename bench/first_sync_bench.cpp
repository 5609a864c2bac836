// The first sync of a large library (20,000 books, 30,000 files, a cover each) into an empty
// account of the test account server on 127.0.0.1: joining, then every record pushed in
// batches. Reports the whole time, the number of requests and the longest wait for the library
// lock seen by a command-like prober that asks for it every few milliseconds (the longest hold
// of the lock by the round, as a command would feel it).
// Run: build/bench/first_sync_bench

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "account_server.hpp"
#include "app/account/account_access.hpp"
#include "app/account/account_client_config.hpp"
#include "app/sync/sync_round.hpp"
#include "large_library.hpp"

namespace {

using namespace lekta;
using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
    std::printf("making the library...\n");
    std::fflush(stdout);
    bench::LargeLibraryFolder library({.covers = true});
    test_server::AccountServer server;
    server.create_account({"bench@example.org", "password1"});
    auto session = server.sign_in("bench@example.org", "bench");

    app::AccountAccess access;
    access.base_url = server.base_url();
    access.kind = app::ServerKind::Connected;
    access.load_session = [session]() -> std::expected<std::optional<std::string>, std::string> { return session; };
    access.forget_session = []() -> std::expected<void, std::string> { return {}; };
    app::SyncContext context{library.shared(), std::make_shared<app::Sync>(), nullptr, [access] { return access; }};

    std::atomic<bool> running{true};
    std::atomic<long long> longest_wait_us{0};
    std::thread prober([&] {
        while (running) {
            const auto asked = Clock::now();
            { auto guard = library.shared()->lock(); }
            const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
            long long seen = longest_wait_us;
            while (waited > seen && !longest_wait_us.compare_exchange_weak(seen, waited)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    const auto started = Clock::now();
    const app::SyncStatus status = app::sync_round_blocking(context);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    running = false;
    prober.join();

    std::size_t requests = 0;
    for (const auto& request : server.requests()) requests += request.target == "/v1/sync";
    std::printf("status        %s\n", app::sync_status_json(status).c_str());
    std::printf("total time    %.2f s\n", seconds);
    std::printf("requests      %zu\n", requests);
    std::printf("longest wait for the library lock  %.3f s (target: at most 1.5 s)\n",
                static_cast<double>(longest_wait_us.load()) / 1e6);
    return std::holds_alternative<app::SyncDone>(status) ? 0 : 1;
}
