#include "core/delivery/kindle_addresses.hpp"

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// The local part before the last at sign is not empty, and the domain after it, lower-cased,
// is the Kindle mail domain or a subdomain of it.
bool is_kindle_address(std::string_view address) {
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string domain = unicode_lower(address.substr(at + 1));
    if (domain == kKindleMailDomain) return true;
    return domain.size() > kKindleMailDomain.size() && domain.ends_with(kKindleMailDomain) &&
           domain[domain.size() - kKindleMailDomain.size() - 1] == '.';
}

}  // namespace

std::string not_a_kindle_address_text(std::string_view address) {
    return std::string(address) + " is not a Kindle address. It should end in @" + std::string(kKindleMailDomain) + ".";
}

std::expected<void, std::string> check_kindle_addresses(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return std::unexpected("Enter your Kindle's email address.");
    if (addresses.size() > 3) return std::unexpected("Lekta can send to three Kindles at most.");
    for (const std::string& address : addresses) {
        if (!is_kindle_address(address)) return std::unexpected(not_a_kindle_address_text(address));
    }
    return {};
}

}  // namespace lekta
