/*
 * Holds copies of requests behind one mutex, which add, all and clear each take for their whole
 * body, and renders single entries as JSON.
 */
#include "request_log.hpp"

#include <strings.h>

#include "base64.hpp"

namespace lekta::test_server {

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    // Comparing the sizes first keeps a name from matching a longer header that merely begins with
    // it: "Host" is not "Host-Id".
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return std::nullopt;
}

nlohmann::json to_json(const LoggedRequest& request) {
    nlohmann::json headers = nlohmann::json::array();
    // Each header becomes a two-element array, not an object member, so repeated names survive.
    for (const auto& [name, value] : request.headers) headers.push_back({name, value});
    nlohmann::json json = {{"method", request.method},
                           {"target", request.target},
                           {"headers", headers},
                           {"body_base64", encode_base64(request.body)}};
    return json;
}

void RequestLog::add(LoggedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

std::vector<LoggedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so the caller can walk it while requests still
    // arrive.
    return requests_;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace lekta::test_server
