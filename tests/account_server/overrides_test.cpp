// Scripted answers, delays and held answers, seen through libcurl as the client sees them.

#include <gtest/gtest.h>

#include <future>

#include "account_server_fixture.hpp"
#include "curl_request.hpp"

namespace lekta::test_server {
namespace {

// Each login travels through libcurl to the fixture's server, so the checks cover the bytes and
// headers a client receives, not the Override objects.
class Overriding : public AccountServerTest {
protected:
    // The address is the same in each call, so codes_mailed() for it shows whether the server's
    // own login work ran.
    CurlAnswer login(const CurlOptions& options = {}) {
        return curl_request("POST", base_url() + "/v1/login", {"Content-Type: application/json"},
                            R"({"email":"ada@example.org","language":"en"})", options);
    }
};

Override scripted(ScriptedAnswer answer) {
    Override override;
    override.answer = std::move(answer);
    return override;
}

ScriptedAnswer with_body(int status, std::string body, std::string content_type = "application/json") {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.content_type = std::move(content_type);
    return answer;
}

TEST_F(Overriding, EachScriptedBodyReachesTheClientByteForByte) {
    // Several bodies are broken or ambiguous JSON, or not text at all. They must arrive unaltered,
    // which would fail if anything on the way parsed, repaired or re-encoded them.
    const struct {
        std::string name;
        ScriptedAnswer answer;
    } cases[] = {
        {"empty", with_body(200, "")},
        {"null", with_body(200, "null")},
        {"trailing text", with_body(200, "{} x")},
        {"invalid UTF-8", with_body(200, "{\"a\":\"\xff\xfe\"}")},
        {"error null", with_body(409, R"({"error":null})")},
        {"error twice", with_body(403, R"({"error":"a","error":"not_active"})")},
        {"refusal", ScriptedAnswer::refusal(429, "daily_limit")},
        {"10 MiB + 1 of filler", ScriptedAnswer::filler(200, 10 * 1024 * 1024 + 1)},
        {"binary", with_body(200, std::string("\0\x01\x02", 3), "application/octet-stream")},
    };
    // One override is queued and used up by one login in each pass, so no case can leak into the
    // next.
    for (const auto& test : cases) {
        server.override_next(scripted(test.answer));
        const CurlAnswer answer = login();
        EXPECT_EQ(answer.result, CURLE_OK) << test.name;
        EXPECT_EQ(answer.status, test.answer.status) << test.name;
        EXPECT_EQ(answer.body, test.answer.body) << test.name;
        // Content-Length is expected for the empty body too, as "Content-Length: 0"; the
        // Content-Type check below is limited to bodies with bytes.
        EXPECT_TRUE(answer.has_header_line("Content-Length: " + std::to_string(test.answer.body.size()))) << test.name;
        if (!test.answer.body.empty()) {
            EXPECT_TRUE(answer.has_header_line("Content-Type: " + test.answer.content_type)) << test.name;
        }
    }
    EXPECT_TRUE(server.codes_mailed("ada@example.org").empty()) << "a scripted answer replaces the server's work";
    // Nine cases make nine logins, and each has to appear in the log although its answer was
    // scripted.
    EXPECT_EQ(server.requests().size(), std::size(cases)) << "scripted requests are still logged";
}

TEST_F(Overriding, ExtraHeadersGoOutAsGiven) {
    // The empty body takes the branch of write_scripted() that returns early, so this also shows
    // that extra headers are added before that return.
    ScriptedAnswer redirect = with_body(302, "");
    redirect.headers = {{"Location", "https://127.0.0.1:1/elsewhere"}, {"X-Extra", "one"}};
    server.override_next(scripted(redirect));
    const CurlAnswer answer = login();
    // Seeing 302 here means that the client reported the redirect instead of following it to the
    // other address.
    EXPECT_EQ(answer.status, 302);
    EXPECT_TRUE(answer.has_header_line("Location: https://127.0.0.1:1/elsewhere"));
    EXPECT_TRUE(answer.has_header_line("X-Extra: one"));
}

TEST_F(Overriding, ACutBodyFailsTheClientAfterTheHeaders) {
    ScriptedAnswer cut = with_body(200, R"({"session":"abcdefghijklmnop"})");
    // The body has 30 bytes, so the client is promised 30 and gets the first 5, {"ses, before the
    // connection closes. libcurl reports the shortfall as CURLE_PARTIAL_FILE.
    cut.cut_after = 5;
    server.override_next(scripted(cut));
    const CurlAnswer answer = login();
    EXPECT_EQ(answer.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(answer.status, 200) << "the headers arrived";
    EXPECT_TRUE(answer.has_header_line("Content-Length: " + std::to_string(cut.body.size())));
    EXPECT_EQ(answer.body, R"({"ses)");
}

TEST_F(Overriding, NextIsUsedOnceAndPathOverridesStayUntilCleared) {
    server.override_next(scripted(ScriptedAnswer::refusal(500, "first")));
    server.override_next(scripted(ScriptedAnswer::refusal(500, "second")));
    // Set while two one-shot answers are still queued: the first two logins must use those in
    // order, and only the third reaches the path's answer. The fourth repeats it to show that it
    // is not used up.
    server.override_path("/v1/login", scripted(ScriptedAnswer::refusal(403, "not_active")));
    EXPECT_EQ(login().body, R"({"error":"first"})");
    EXPECT_EQ(login().body, R"({"error":"second"})");
    EXPECT_EQ(login().body, R"({"error":"not_active"})");
    EXPECT_EQ(login().body, R"({"error":"not_active"})");
    // Another path is not touched; a query does not change the path.
    EXPECT_EQ(curl_request("GET", base_url() + "/v1/server").status, 200);
    EXPECT_EQ(curl_request("POST", base_url() + "/v1/login?lang=en", {"Content-Type: application/json"},
                           R"({"email":"ada@example.org","language":"en"})")
                  .status,
              403);
    server.clear_overrides();
    EXPECT_EQ(login().body, "{}");
    // One code in total: the five scripted logins before the clear, the one with a query included,
    // mailed nothing.
    EXPECT_EQ(server.codes_mailed("ada@example.org").size(), 1u);
}

TEST_F(Overriding, ADelayedAnswerOutlastsAShortClientLimit) {
    Override slow;
    // The delay is 1300 ms longer than the client's limit, which leaves room for a slow machine.
    // No answer is set, so only the delay can cause the timeout.
    slow.delay = std::chrono::milliseconds(1500);
    server.override_next(slow);
    CurlOptions impatient;
    impatient.timeout_ms = 200;
    EXPECT_EQ(login(impatient).result, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(Overriding, AHeldAnswerWaitsForTheRelease) {
    Override held;
    held.hold = true;
    server.override_path("/v1/login", held);
    // login() blocks until it is answered, so it needs its own thread while this one watches and
    // releases it.
    auto answer = std::async(std::launch::async, [this] { return login(); });
    // Without this wait, the timeout checked next could merely mean that the request had not yet
    // reached the server.
    ASSERT_TRUE(server.wait_until_held(1));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(server.codes_mailed("ada@example.org").empty()) << "nothing is done while held";
    server.release_held();
    const CurlAnswer released = answer.get();
    EXPECT_EQ(released.status, 200) << "a held answer without a script is the server's own";
    EXPECT_EQ(released.body, "{}");
    // Checked after get(): the answer can be sent only once hold() has returned, and by then it
    // has lowered the count.
    EXPECT_EQ(server.held(), 0u);
}

TEST_F(Overriding, StoppingReleasesHeldAnswers) {
    Override held;
    held.hold = true;
    held.answer = ScriptedAnswer::refusal(503, "later");
    // Two requests need the same hold, so it is set for the path; a one-shot entry would serve
    // only the first.
    server.override_path("/v1/login", held);
    auto first = std::async(std::launch::async, [this] { return login(); });
    auto second = std::async(std::launch::async, [this] { return login(); });
    // Both logins must be waiting before the stop, or a late one could find the server already
    // gone. The 503s then show that held answers are still delivered and not dropped.
    ASSERT_TRUE(server.wait_until_held(2));
    server.stop();
    EXPECT_EQ(first.get().status, 503);
    EXPECT_EQ(second.get().status, 503);
}

}  // namespace
}  // namespace lekta::test_server
