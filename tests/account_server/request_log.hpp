#pragma once

// Every /v1/ request in the order it arrived, as the server read it. The control routes are
// never logged, so an empty log proves that the client sent nothing.

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lekta::test_server {

struct LoggedRequest {
    std::string method;
    std::string target;  // as sent: not percent-decoded, query included
    // As the HTTP library hands them over: sorted by name, not in the order sent. Tests of
    // header order use the RawResponder.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // the exact bytes

    // The first value of the header (names compare without letter case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

// The JSON form of the control route, the body in Base64.
nlohmann::json to_json(const LoggedRequest& request);

class RequestLog {
public:
    void add(LoggedRequest request);
    std::vector<LoggedRequest> all() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> requests_;
};

}  // namespace lekta::test_server
