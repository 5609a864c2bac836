/*
 * Builds scripted answers from JSON or C++ values, stores them as overrides and writes them into
 * HTTP responses. Overrides keeps a queue of one-shot entries and a map of lasting ones by path.
 * take() only hands an entry over and neither sleeps nor blocks, so a delay or hold has effect
 * only where its caller applies it. One mutex guards both stores and the hold counters, and one
 * condition variable serves held requests as well as a test waiting for them to arrive.
 */
#include "overrides.hpp"

#include <algorithm>
#include <memory>

#include "base64.hpp"
#include "route_match.hpp"

namespace lekta::test_server {

ScriptedAnswer ScriptedAnswer::refusal(int status, std::string_view code) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = nlohmann::json{{"error", code}}.dump();
    return answer;
}

ScriptedAnswer ScriptedAnswer::filler(int status, std::size_t count, char byte) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::string(count, byte);
    return answer;
}

std::expected<Override, std::string> override_from_json(const nlohmann::json& json) {
    if (!json.is_object()) return std::unexpected("an override is a JSON object");
    try {
        Override override;
        override.delay = std::chrono::milliseconds(json.value("delay_ms", 0));
        override.hold = json.value("hold", false);
        // Returns before the body, headers and cut are read, so without a status those fields are
        // ignored, even if malformed.
        if (!json.contains("status")) return override;
        ScriptedAnswer answer;
        answer.status = json.at("status").get<int>();
        // The three body forms are read in turn and each overwrites the one before: fill wins over
        // body_base64, which wins over body.
        if (json.contains("body")) answer.body = json.at("body").get<std::string>();
        if (json.contains("body_base64")) {
            auto bytes = decode_base64(json.at("body_base64").get<std::string>());
            if (!bytes) return std::unexpected("body_base64 is not Base64");
            answer.body = std::move(*bytes);
        }
        if (json.contains("fill")) {
            const auto& fill = json.at("fill");
            const std::string byte = fill.value("byte", std::string("x"));
            // size() counts bytes, so a character that takes two bytes in UTF-8 is refused too.
            if (byte.size() != 1) return std::unexpected("fill.byte is one character");
            answer.body = std::string(fill.at("count").get<std::size_t>(), byte[0]);
        }
        answer.content_type = json.value("content_type", answer.content_type);
        for (const auto& header : json.value("headers", nlohmann::json::array()))
            answer.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
        if (json.contains("cut_after")) answer.cut_after = json.at("cut_after").get<std::size_t>();
        override.answer = std::move(answer);
        return override;
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string("a bad override: ") + error.what());
    }
}

void write_scripted(const ScriptedAnswer& answer, httplib::Response& response) {
    response.status = answer.status;
    // Headers is a multimap and emplace adds to it, so a name listed twice is sent twice.
    for (const auto& [name, value] : answer.headers) response.headers.emplace(name, value);
    if (answer.body.empty()) {
        if (!answer.content_type.empty()) response.set_header("Content-Type", answer.content_type);
        return;
    }
    // A content provider with a known length is sent as it is: the library compresses only
    // bodies it holds itself, so these bytes reach the wire unchanged.
    const auto body = std::make_shared<std::string>(answer.body);
    // A cut beyond the end sends the whole body. With 30 bytes and cut_after 5, sent is 5: the
    // call at offset 0 writes 5 bytes and the call at offset 5 returns false.
    const std::size_t sent = std::min(answer.cut_after.value_or(body->size()), body->size());
    // The provider runs after this function has returned, so the lambda shares ownership of its
    // own copy of the body.
    response.set_content_provider(
        body->size(), answer.content_type,
        [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= sent) return false;  // the library closes the connection
            return sink.write(body->data() + offset, std::min(length, sent - offset));
        });
}

void Overrides::add_next(Override override) {
    std::lock_guard lock(mutex_);
    next_.push_back(std::move(override));
}

void Overrides::add_for_path(std::string path, Override override) {
    std::lock_guard lock(mutex_);
    by_path_.insert_or_assign(std::move(path), std::move(override));
}

void Overrides::clear() {
    std::lock_guard lock(mutex_);
    next_.clear();
    by_path_.clear();
}

// A queued entry goes to whichever request comes first, whatever its path. A path entry is
// returned as a copy and stays in the map.
std::optional<Override> Overrides::take(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (!next_.empty()) {
        Override override = std::move(next_.front());
        next_.pop_front();
        return override;
    }
    const auto it = by_path_.find(target_path(target));
    if (it == by_path_.end()) return std::nullopt;
    return it->second;
}

void Overrides::hold() {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    // Remembering the release count ties the wait to the next release: a request held at count 3
    // leaves at 4, and spurious wakeups or another request's arrival do not free it.
    const std::uint64_t release = releases_;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_ || releases_ != release; });
    // Runs only once this thread has the mutex again, so held() may still count a request just
    // after release() returns.
    --held_;
}

void Overrides::release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
}

std::size_t Overrides::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool Overrides::wait_until_held(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

void Overrides::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

}  // namespace lekta::test_server
