#pragma once

// GoogleTest helpers for tests that talk to the account server in-process:
//
//   class MyTest : public lekta::test_server::AccountServerTest {};
//   TEST_F(MyTest, ...) { server.create_account({"a@example.org", "password1"}); ... base_url() ... }
//
// Link the target lekta_account_server; it brings its include folder and the place of the
// test certificates.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "account_server.hpp"

namespace lekta::test_server {

// A certificate pair of the build folder's test certificates, made on first use: "server"
// (for 127.0.0.1 and localhost, the one tests trust) or "other" (unrelated, never trusted).
inline TlsFiles test_certificate(const std::string& name) {
    const std::filesystem::path folder = LEKTA_TEST_CERTIFICATES;
    if (!std::filesystem::exists(folder / name / "key.pem")) {
        const std::string command =
            std::string("'") + LEKTA_MAKE_TEST_CERTIFICATES + "' '" + folder.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the test certificates");
    }
    return {folder / name / "cert.pem", folder / name / "key.pem"};
}

// A fresh server on 127.0.0.1 and a free port for each test, plain HTTP.
class AccountServerTest : public ::testing::Test {
protected:
    std::string base_url() const { return server.base_url(); }

    AccountServer server;
};

// The same over HTTPS with the "server" certificate; clients trust certificate().
class AccountServerTlsTest : public ::testing::Test {
protected:
    static std::filesystem::path certificate() { return test_certificate("server").certificate; }
    std::string base_url() const { return server.base_url(); }

    AccountServer server{ServerOptions{.port = 0, .tls = test_certificate("server")}};
};

}  // namespace lekta::test_server
