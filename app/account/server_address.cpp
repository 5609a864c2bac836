/*
 * Checks a typed server address in two layers. The parsing helpers accept general URI syntax,
 * including user names, queries and fragments; normalize_server_address completes the typed text,
 * runs it through them and then refuses the parts that a base address may not have. Plain http
 * additionally needs a host that is_home_address recognises from its spelling alone, without a
 * name lookup.
 */
#include "app/account/server_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || std::strchr("-._~", c); }
bool is_sub_delim(char c) { return std::strchr("!$&'()*+,;=", c) != nullptr; }

// Every character of the part is one of `extra`, unreserved, a sub-delimiter, or a
// well-formed percent escape.
bool only_uri_characters(std::string_view part, const char* extra) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        // strchr also finds the zero that ends its list, so without this test a zero byte would
        // pass as an allowed character.
        if (c == '\0') return false;
        if (c == '%') {
            // Both digits must lie inside the part: in "a%2F" the escape starts at 1 and 3 is
            // below the size 4, while in "a%2" 3 reaches the size and the part is refused.
            if (i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!is_unreserved(c) && !is_sub_delim(c) && !std::strchr(extra, c)) return false;
    }
    return true;
}

// Holds a view into the parsed text, which has to outlive it.
struct Authority {
    std::string_view host;  // brackets kept
};

// The host of an authority ([userinfo@]host[:port]) when its syntax holds.
std::optional<Authority> parse_authority(std::string_view authority) {
    // Splitting at the last '@' leaves any earlier one in the user part, where it is refused
    // unless written as a percent escape.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!only_uri_characters(authority.substr(0, at), ":")) return std::nullopt;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Brackets are handled first because the colons of an IPv6 address would otherwise be taken
    // for the port separator. "[::1]:8080" gives the host "[::1]" and the port "8080".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view inside = host.substr(1, host.size() - 2);
        if (inside.empty()) return std::nullopt;
        const bool future = inside.front() == 'v' || inside.front() == 'V';  // IPvFuture
        for (char c : inside) {
            const bool allowed = future ? is_unreserved(c) || is_sub_delim(c) || c == ':' : is_hex(c) || c == ':' || c == '.';
            if (!allowed) return std::nullopt;
        }
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // An empty port passes, so "host:" is accepted with the host "host".
    for (char c : port)
        if (!is_digit(c)) return std::nullopt;
    if (host.empty()) return std::nullopt;
    // A colon is not allowed here, which refuses "a:b:80": the split at the last colon leaves
    // "a:b" as the host.
    if (!host.starts_with('[') && !only_uri_characters(host, "")) return std::nullopt;
    return Authority{host};
}

// An absolute URI with an authority: scheme "://" authority path [ "?" query ] [ "#" fragment ].
std::optional<Authority> parse_server_uri(std::string_view address) {
    // Reading the bytes as unsigned puts those of non-ASCII characters above 0x7F, so such names
    // are refused along with blanks and control characters.
    for (unsigned char c : address)
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    const auto separator = address.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = address.substr(0, separator);
    if (scheme.empty() || !is_alpha(scheme.front())) return std::nullopt;
    for (char c : scheme)
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view rest = address.substr(separator + 3);
    const auto authority_end = rest.find_first_of("/?#");
    const auto authority = parse_authority(rest.substr(0, authority_end));
    if (!authority) return std::nullopt;
    if (authority_end == std::string_view::npos) return authority;
    rest.remove_prefix(authority_end);
    const auto fragment = rest.find('#');
    // Path and query are checked together, since '/' and '?' are allowed in both. A second '#'
    // falls into the fragment and is refused there.
    if (!only_uri_characters(rest.substr(0, fragment), ":@/?")) return std::nullopt;
    if (fragment != std::string_view::npos && !only_uri_characters(rest.substr(fragment + 1), ":@/?"))
        return std::nullopt;
    return authority;
}

}  // namespace

bool is_home_address(std::string_view host) {
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    const std::string name = unicode_lower(host);
    if (name == "localhost" || name.ends_with(".local")) return true;

    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        return bytes[0] == 10 || bytes[0] == 127 || (bytes[0] == 172 && bytes[1] >= 16 && bytes[1] <= 31) ||
               (bytes[0] == 192 && bytes[1] == 168);
    }
    in6_addr v6{};
    // Comparing the binary form accepts every spelling of the loopback address, such as
    // "0:0:0:0:0:0:0:1" for "::1".
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

std::expected<std::string, std::string> normalize_server_address(std::string_view typed_text) {
    const std::string typed(trim_white_space(typed_text));
    std::string scheme = "https";
    std::string_view rest = typed;
    if (const auto separator = typed.find("://"); separator != std::string::npos) {
        scheme = typed.substr(0, separator);
        rest = std::string_view(typed).substr(separator + 3);
    }
    while (rest.ends_with('/')) rest.remove_suffix(1);
    const std::string address = scheme + "://" + std::string(rest);

    const std::string not_an_address = typed + " is not a server address.";
    const auto authority = parse_server_uri(address);
    if (!authority) return std::unexpected(not_an_address);
    // Queries and fragments are valid URI syntax, so the parser lets them through and they are
    // refused here.
    if (address.find_first_of("#?") != std::string::npos) return std::unexpected(not_an_address);
    const std::string_view whole_authority = std::string_view(rest).substr(0, rest.find('/'));
    if (whole_authority.find('@') != std::string_view::npos) return std::unexpected(not_an_address);
    const std::string lower_scheme = ascii_lower(scheme);
    if (lower_scheme == "https") return address;
    if (lower_scheme != "http") return std::unexpected(not_an_address);
    if (!is_home_address(authority->host))
        return std::unexpected("Use https:// for this address. Only servers at home can use http://.");
    return address;
}

}  // namespace lekta::app
