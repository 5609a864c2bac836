#pragma once

// What a route answers: a status and its body. Success is 200 with JSON; a refusal is another
// status with {"error": code}.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace lekta::test_server {

struct Answer {
    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
};

inline Answer json_answer(const nlohmann::ordered_json& value) { return {200, value.dump(), "application/json"}; }

inline Answer refusal(int status, std::string_view code) {
    return {status, nlohmann::json{{"error", code}}.dump(), "application/json"};
}

inline Answer bytes_answer(std::string bytes) { return {200, std::move(bytes), "application/octet-stream"}; }

}  // namespace lekta::test_server
