// The raw responder: exact request bytes in, scripted bytes out.

#include "raw_responder.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "curl_request.hpp"

namespace lekta::test_server {
namespace {

TEST(RawResponder, RecordsTheRequestBytesExactly) {
    RawResponder responder({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", false});
    // "Accept:" and "User-Agent:" without a value make libcurl leave out its default headers,
    // which would otherwise appear in the recorded bytes. The escapes %41 and %2E must arrive
    // undecoded.
    const CurlAnswer answer =
        curl_request("POST", responder.base_url() + "/v1/send?x=%41",
                     {"Content-Type: application/octet-stream", "X-Lekta-To: a@kindle.example,b@kindle.example",
                      "X-Lekta-Name: My%20Book%2Eepub", "Authorization: Bearer t", "Accept:", "User-Agent:"},
                     std::string("PK\0\x03", 4));
    EXPECT_EQ(answer.result, CURLE_OK);
    EXPECT_EQ(answer.body, "{}");
    const auto requests = responder.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The port differs from run to run, so it is taken from the responder. The body is built with
    // an explicit length because a plain literal would end at its zero byte.
    EXPECT_EQ(requests[0], "POST /v1/send?x=%41 HTTP/1.1\r\n"
                           "Host: 127.0.0.1:" + std::to_string(responder.port()) + "\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "X-Lekta-To: a@kindle.example,b@kindle.example\r\n"
                           "X-Lekta-Name: My%20Book%2Eepub\r\n"
                           "Authorization: Bearer t\r\n"
                           "Content-Length: 4\r\n"
                           "\r\n" +
                               std::string("PK\0\x03", 4));
}

TEST(RawResponder, ScriptedFaults) {
    const struct {
        std::string name;
        RawScript script;
        CURLcode result;
    } cases[] = {
        {"a garbage status line", {"garbage\r\n\r\n", false}, CURLE_UNSUPPORTED_PROTOCOL},  // curl: HTTP/0.9 not allowed
        {"nothing at all", {"", false}, CURLE_GOT_NOTHING},
        {"headers, then silence", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true}, CURLE_OPERATION_TIMEDOUT},
    };
    for (const auto& test : cases) {
        RawResponder responder(test.script);
        CurlOptions options;
        // Ends the silent case, where ten body bytes are promised and none come; the other two
        // fail as soon as the connection closes.
        options.timeout_ms = 500;
        const CurlAnswer answer = curl_request("GET", responder.base_url() + "/v1/server", {}, std::nullopt, options);
        EXPECT_EQ(answer.result, test.result) << test.name;
        // Holds for each fault because serve() records the request before it sends anything.
        EXPECT_TRUE(responder.wait_for_requests(1)) << test.name;
    }
}

TEST(RawResponder, StopsWhileAConnectionIsSilent) {
    // An empty answer with stay_silent leaves the client connected without a single byte, so only
    // stop() can end the exchange from this side.
    RawResponder responder({"", true});
    std::thread client([&] { curl_request("GET", responder.base_url() + "/v1/server"); });
    // Once the request is recorded, the connection is being served, so the stop has to interrupt
    // serve() and not just the wait for a new connection.
    ASSERT_TRUE(responder.wait_for_requests(1));
    responder.stop();  // closes the silent connection, so the client ends as well
    client.join();
}

}  // namespace
}  // namespace lekta::test_server
