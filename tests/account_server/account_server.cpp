/*
 * Answers the test account protocol from a background thread and lets the test read and set what
 * lies behind it. A request goes from a catch-all handler to serve(), then to the control routes
 * or to serve_v1(), which logs it, applies a scripted override and looks for a route. Routes and
 * the test's methods share state_ under state_mutex_, while log_ and overrides_ are used without
 * that mutex.
 */
#include "account_server.hpp"

#include <httplib.h>

#include <iostream>
#include <limits>
#include <stdexcept>

#include "control_routes.hpp"
#include "route_match.hpp"
#include "routes.hpp"

namespace lekta::test_server {
namespace {

// Built once, on the first call, and then only read, so request threads need no lock for it. Order
// matters, as route() takes the first route that fits.
const std::vector<Route>& all_routes() {
    static const std::vector<Route> routes = [] {
        std::vector<Route> all = account_routes();
        for (auto more : {sync_routes(), file_routes(), circle_routes(), loan_routes()}) all.insert(all.end(), more.begin(), more.end());
        return all;
    }();
    return routes;
}

void write_answer(const Answer& answer, httplib::Response& response) {
    response.status = answer.status;
    response.set_content(answer.body, answer.content_type);
}

}  // namespace

AccountServer::AccountServer(ServerOptions options) : options_(std::move(options)) {
    if (options_.tls) {
        http_ = std::make_unique<httplib::SSLServer>(options_.tls->certificate.c_str(), options_.tls->key.c_str());
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    if (!http_->is_valid()) throw std::runtime_error("the account server cannot load its TLS files");
    // Large uploads are judged by the routes (413 too_large), not cut off by the library.
    http_->set_payload_max_length(std::numeric_limits<std::size_t>::max());
    // Bodies are read through a content reader: the library's own reading refuses a form-encoded
    // body over 8 KiB with an empty 413, which would hide what a client sent.
    const auto with_body = [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, std::size_t length) {
            body.append(data, length);
            return true;
        });
        serve(request, body, response);
    };
    const auto without_body = [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, request.body, response);
    };
    http_->Get(".*", without_body).Post(".*", with_body).Put(".*", with_body).Delete(".*", with_body).Patch(".*", with_body);
    http_->set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            what = caught.what();
        } catch (...) {
        }
        std::cerr << "lekta-test-server: fault in " << request.method << " " << request.target << ": " << what << "\n";
        write_answer(refusal(500, "server_fault"), response);
    });
    // port_ becomes positive only when binding worked: bind_to_any_port() gives a negative number
    // on failure, and a failed bind_to_port() leaves port_ at 0, so one check covers both.
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
    } else if (http_->bind_to_port("127.0.0.1", options_.port)) {
        port_ = options_.port;
    }
    if (port_ <= 0) throw std::runtime_error("the account server cannot listen on 127.0.0.1");
    // Starts after the checks that throw, because destroying a joinable std::thread would
    // terminate the program. Waiting for is_running() means that a stop() straight after
    // construction finds a running server to stop, so that join() can return.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountServer::~AccountServer() { stop(); }

std::string AccountServer::base_url() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void AccountServer::stop() {
    // call_once keeps a second stop(), such as the destructor's after an explicit one, from
    // joining the thread again. Held requests are let go first: they wait in handler threads, and
    // the listening thread does not finish before those do.
    std::call_once(stopped_, [this] {
        overrides_.stop();
        http_->stop();
        thread_.join();
    });
}

void AccountServer::serve(const httplib::Request& request, const std::string& body, httplib::Response& response) {
    // Control requests branch off before serve_v1(), so they are neither logged nor able to use up
    // an override meant for a /v1/ request.
    if (request.target.starts_with("/_test/")) {
        write_answer(answer_control(*this, request, body), response);
    } else if (request.target.starts_with("/v1/")) {
        serve_v1(request, body, response);
    } else {
        write_answer(refusal(404, "not_found"), response);
    }
}

void AccountServer::serve_v1(const httplib::Request& request, const std::string& body,
                             httplib::Response& response) {
    // Logged before any delay or hold, so a test can find the request in the log while its answer
    // is still held.
    LoggedRequest logged{request.method, request.target, {}, body};
    for (const auto& [name, value] : request.headers) logged.headers.emplace_back(name, value);
    log_.add(std::move(logged));

    // The parts of an override add up in this order: wait, hold, answer. With a delay of 200 ms
    // and no answer the request is late but still reaches its route; with an answer the routes are
    // skipped and state_ stays untouched. state_mutex_ is not held meanwhile, so the test can go
    // on.
    const std::optional<Override> override = overrides_.take(request.target);
    if (override) {
        if (override->delay.count() > 0) std::this_thread::sleep_for(override->delay);
        if (override->hold) overrides_.hold();
        if (override->answer) return write_scripted(*override->answer, response);
    }
    write_answer(route(request, body), response);
}

Answer AccountServer::route(const httplib::Request& request, const std::string& body) {
    for (const Route& route : all_routes()) {
        if (route.method != request.method) continue;
        auto ids = match_route(route.pattern, request.target);
        if (!ids) continue;
        // Kept until the handler returns, so handlers run one at a time. A handler must not call
        // an AccountServer method that locks state_mutex_, as the mutex is not recursive.
        std::lock_guard lock(state_mutex_);
        RouteCall call{request, body, std::move(*ids), std::nullopt, request.get_header_value("X-Lekta-Session"), state_,
                       state_.now()};
        // Open routes skip the lookup, so call.caller stays empty and no device's seen time moves.
        // A SessionOrBearer route can also run without a session, again with an empty caller.
        if (route.access != Access::Open) {
            call.caller = state_.accounts.caller(call.session, call.now);
            const bool bearer = route.access == Access::SessionOrBearer && bearer_token(request);
            if (!call.caller && !bearer) return refusal(401, "session");
        }
        return route.handle(call);
    }
    return bad_request(request, "no such route");
}

// Takes no lock itself, because its callers here already hold state_mutex_ and one thread must not
// lock a std::mutex twice.
std::optional<std::string> AccountServer::account_id(std::string_view email) const {
    const Account* account = state_.accounts.find_by_email(email);
    if (!account) return std::nullopt;
    return account->id;
}

Settings AccountServer::settings() const {
    std::lock_guard lock(state_mutex_);
    return state_.settings;
}

// change runs under the lock, so several settings switch together as seen by the routes. It must
// not call a method that locks, such as settings().
void AccountServer::change_settings(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(state_mutex_);
    change(state_.settings);
}

void AccountServer::reset() {
    overrides_.clear();
    overrides_.release();
    log_.clear();
    std::lock_guard lock(state_mutex_);
    state_.reset();
}

std::vector<MailedCode> AccountServer::codes_mailed(std::string_view email) const {
    std::lock_guard lock(state_mutex_);
    return state_.accounts.codes_mailed(email);
}

// codes_mailed() takes the lock and returns a copy, so locking here too would deadlock. A used or
// expired code still counts as the last one.
std::optional<std::string> AccountServer::last_code(std::string_view email) const {
    const auto codes = codes_mailed(email);
    if (codes.empty()) return std::nullopt;
    return codes.back().code;
}

std::string AccountServer::create_account(const NewAccount& account) {
    std::lock_guard lock(state_mutex_);
    return state_.accounts.create_account(account);
}

std::optional<std::string> AccountServer::sign_in(std::string_view email, const std::string& device) {
    std::lock_guard lock(state_mutex_);
    return state_.accounts.sign_in(email, device, state_.now());
}

bool AccountServer::change_account(std::string_view email, const AccountChange& change) {
    std::lock_guard lock(state_mutex_);
    return state_.accounts.change_account(email, change);
}

std::optional<nlohmann::ordered_json> AccountServer::account(std::string_view email) const {
    std::lock_guard lock(state_mutex_);
    const Account* account = state_.accounts.find_by_email(email);
    if (!account) return std::nullopt;
    return account_json(*account, {});
}

std::vector<Upload> AccountServer::uploads() const {
    std::lock_guard lock(state_mutex_);
    return state_.accounts.uploads();
}

// One lock spans the lookup and the deletion, so the account cannot be replaced in between. The
// result tells whether the address has an account, not whether anything was deleted.
bool AccountServer::delete_library(std::string_view email) {
    std::lock_guard lock(state_mutex_);
    const auto id = account_id(email);
    if (id) state_.sync.delete_library(*id);
    return id.has_value();
}

bool AccountServer::put_sync_item(std::string_view email, const std::string& kind, const std::string& key,
                                  const nlohmann::json& fields) {
    std::lock_guard lock(state_mutex_);
    const auto id = account_id(email);
    if (id) state_.sync.put_item(*id, kind, key, fields);
    return id.has_value();
}

std::optional<nlohmann::json> AccountServer::synced_library(std::string_view email) {
    std::lock_guard lock(state_mutex_);
    const auto id = account_id(email);
    if (!id) return std::nullopt;
    // This refers into state_, so the lock has to last until the copy is complete. Records are
    // keyed by the pair of kind and key.
    const SyncedLibrary& library = state_.sync.library(*id);
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [record, fields] : library.records) {
        nlohmann::json item = {{"kind", record.first}, {"key", record.second}, {"fields", nlohmann::json::object()}};
        for (const auto& [name, field] : fields) item["fields"][name] = {field.value, field.stamp};
        items.push_back(std::move(item));
    }
    return nlohmann::json{{"library", library.id}, {"sequence", library.sequence}, {"items", items}};
}

std::optional<std::string> AccountServer::stored_file(std::string_view email, std::string_view sha) const {
    std::lock_guard lock(state_mutex_);
    const auto id = account_id(email);
    if (!id) return std::nullopt;
    return state_.files.read(*id, sha);
}

bool AccountServer::corrupt_file(std::string_view email, std::string_view sha, std::string bytes) {
    std::lock_guard lock(state_mutex_);
    const auto id = account_id(email);
    if (id) state_.files.corrupt(*id, sha, std::move(bytes));
    return id.has_value();
}

std::vector<LoggedRequest> AccountServer::requests() const { return log_.all(); }

void AccountServer::clear_requests() { log_.clear(); }

void AccountServer::override_next(Override override) { overrides_.add_next(std::move(override)); }

void AccountServer::override_path(std::string path, Override override) {
    overrides_.add_for_path(std::move(path), std::move(override));
}

void AccountServer::clear_overrides() { overrides_.clear(); }

void AccountServer::release_held() { overrides_.release(); }

std::size_t AccountServer::held() const { return overrides_.held(); }

// Waits without state_mutex_, so other requests can still pass through the routes in the meantime.
bool AccountServer::wait_until_held(std::size_t count, std::chrono::milliseconds timeout) {
    return overrides_.wait_until_held(count, timeout);
}

}  // namespace lekta::test_server
