// HTTPS with the test certificates.

#include <gtest/gtest.h>

#include "account_server_fixture.hpp"
#include "curl_request.hpp"

namespace lekta::test_server {
namespace {

class OverTls : public AccountServerTlsTest {};

TEST_F(OverTls, TheTrustedCertificateWorksForTheAddressAndForLocalhost) {
    CurlOptions trusting;
    trusting.trusted_certificate = certificate();
    // One certificate has to match both host names, the address in base_url() and localhost, so
    // each gets its own request.
    for (const std::string& url : {base_url(), "https://localhost:" + std::to_string(server.port())}) {
        const CurlAnswer answer = curl_request("GET", url + "/v1/server", {}, std::nullopt, trusting);
        EXPECT_EQ(answer.result, CURLE_OK) << url;
        EXPECT_EQ(answer.status, 200) << url;
    }
}

TEST_F(OverTls, AnUnrelatedCertificateIsNotTrusted) {
    CurlOptions trusting_other;
    trusting_other.trusted_certificate = test_certificate("other").certificate;
    const CurlAnswer answer = curl_request("GET", base_url() + "/v1/server", {}, std::nullopt, trusting_other);
    EXPECT_EQ(answer.result, CURLE_PEER_FAILED_VERIFICATION);
    // The handshake fails before any HTTP is sent, so the server must have recorded nothing.
    // Without this check, a client that sent its request first and complained afterwards would
    // pass.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lekta::test_server
