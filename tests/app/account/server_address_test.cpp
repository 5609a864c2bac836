/*
 * Checks how a typed server address becomes a base address, and which hosts count as being at
 * home. The home check is tried alone first; the normaliser is then tried through tables of
 * accepted and refused input. The two are linked: plain http passes for a home host and is refused
 * for another, while https passes for both. A refusal comes back as text ready to be shown, so the
 * tables compare it whole.
 */
#include "app/account/server_address.hpp"

#include <gtest/gtest.h>

namespace lekta::app {
namespace {

// Does not repeat the typed address, unlike the other refusal text, so one constant serves all the
// http rows.
constexpr std::string_view kUseHttps = "Use https:// for this address. Only servers at home can use http://.";

TEST(ServerAddress, HomeHosts) {
    // Holds both ends of the private 172.16 to 172.31 block and several points of 127.x. Names
    // match in any case, and the IPv6 loopback passes short or long, bare or in brackets, even
    // doubled ones.
    const std::string_view home[] = {
        "localhost", "LOCALHOST", "shelf.local", "Shelf.LOCAL", "10.1.2.3", "127.0.0.1", "127.255.0.9",
        "172.16.0.1", "172.31.255.255", "192.168.1.20", "[::1]", "[0:0:0:0:0:0:0:1]", "::1", "[[::1]]",
    };
    for (auto host : home) EXPECT_TRUE(is_home_address(host)) << host;
    const std::string_view away[] = {
        "172.15.0.1", "172.32.0.1", "192.169.0.1", "169.254.1.1", "100.64.0.1", "11.0.0.1", "[fe80::1]",
        "[fd00::1]", "[::ffff:127.0.0.1]", "[::2]", "example.org", "localhost.example", "local", "mylocal",
        "127.1", "0127.0.0.1", "127.0.0.1.", "", "books.example",
    };
    for (auto host : away) EXPECT_FALSE(is_home_address(host)) << host;
}

TEST(ServerAddress, NormalisedAddresses) {
    // Trimming covers Unicode spaces such as U+00A0 and U+3000, and a run of closing slashes goes
    // as a whole. Text without a scheme gets https. Case, port and path stay as typed.
    const struct {
        std::string_view typed;
        std::string_view address;
    } cases[] = {
        {"  http://127.0.0.1:8080///  ", "http://127.0.0.1:8080"},
        {"books.example", "https://books.example"},
        {"books.example/", "https://books.example"},
        {"\t\u00a0https://books.example:8443/lekta/\u3000", "https://books.example:8443/lekta"},
        {"HTTPS://Books.Example/Path", "HTTPS://Books.Example/Path"},
        {"Http://LOCALHOST", "Http://LOCALHOST"},
        {"http://shelf.LOCAL:80/a", "http://shelf.LOCAL:80/a"},
        {"http://10.1.2.3", "http://10.1.2.3"},
        {"http://172.16.0.1", "http://172.16.0.1"},
        {"http://172.31.255.255:1", "http://172.31.255.255:1"},
        {"http://192.168.1.20", "http://192.168.1.20"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://[0:0:0:0:0:0:0:1]", "http://[0:0:0:0:0:0:0:1]"},
        {"https://[fe80::1]", "https://[fe80::1]"},
        {"https://172.32.0.1", "https://172.32.0.1"},
        {"https://h/a%20b", "https://h/a%20b"},
    };
    for (const auto& [typed, address] : cases) {
        const auto normalised = normalize_server_address(typed);
        // An assertion, because the next line dereferences the result.
        ASSERT_TRUE(normalised) << typed << ": " << normalised.error();
        EXPECT_EQ(*normalised, address);
    }
}

TEST(ServerAddress, RefusedAddresses) {
    const struct {
        std::string_view typed;
        std::string text;
    } cases[] = {
        {"   ", " is not a server address."},
        {"", " is not a server address."},
        {" ftp://x ", "ftp://x is not a server address."},
        {"https://u@h", "https://u@h is not a server address."},
        {"https://u:p@h/x", "https://u:p@h/x is not a server address."},
        {"https://h?x=1", "https://h?x=1 is not a server address."},
        {"https://h/#top", "https://h/#top is not a server address."},
        {"https://", "https:// is not a server address."},
        {"https:///path", "https:///path is not a server address."},
        {"https://:443", "https://:443 is not a server address."},
        {"https://a b", "https://a b is not a server address."},
        {"https://caf\xC3\xA9.example", "https://caf\xC3\xA9.example is not a server address."},
        {"https://h:port", "https://h:port is not a server address."},
        {"https://h/%zz", "https://h/%zz is not a server address."},
        {"1http://h", "1http://h is not a server address."},
        {"://h", "://h is not a server address."},
        {"https://[::1", "https://[::1 is not a server address."},
        {"http://172.15.0.1", std::string(kUseHttps)},
        {"http://172.32.0.1", std::string(kUseHttps)},
        {"http://192.169.0.1", std::string(kUseHttps)},
        {"http://169.254.1.1", std::string(kUseHttps)},
        {"http://[fe80::1]", std::string(kUseHttps)},
        {"http://[::ffff:127.0.0.1]", std::string(kUseHttps)},
        {"http://books.example", std::string(kUseHttps)},
    };
    for (const auto& [typed, text] : cases) {
        const auto normalised = normalize_server_address(typed);
        // The streamed value is read only when the assertion fails, which is when there is one.
        ASSERT_FALSE(normalised) << typed << " gave " << *normalised;
        EXPECT_EQ(normalised.error(), text) << typed;
    }
}

}  // namespace
}  // namespace lekta::app
