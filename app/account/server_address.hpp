#pragma once

// The address a user types for a server of their own, checked and brought into the one form
// that is remembered and requested.

#include <expected>
#include <string>
#include <string_view>

namespace lekta::app {

// Trims white space, puts "https://" before an address without "://", drops trailing slashes,
// and accepts only an absolute http or https address with a host and no query, fragment or
// user name. Plain http only for a home host. Errors: "{typed} is not a server address.",
// "Use https:// for this address. Only servers at home can use http://.".
std::expected<std::string, std::string> normalize_server_address(std::string_view typed);

// A host of the home network: localhost, a name ending in ".local", 10/8, 127/8, 172.16/12,
// 192.168/16 in dotted decimal, or the IPv6 loopback address. Brackets around the host and
// letter case do not matter.
bool is_home_address(std::string_view host);

}  // namespace lekta::app
