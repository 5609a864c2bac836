/*
 * Checks typed mail addresses, splits them into a display name and an address, and writes them
 * back as header text. parse_mailbox tests the whole text for control characters first, then trims
 * it and takes the bare or the bracketed form by its last character. Both forms go through the
 * same address check, and a failed step gives no mailbox.
 */
#include "app/kindle_mail/mailbox.hpp"

#include "app/kindle_mail/mail_header_text.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Valid UTF-8 without C0 or C1 control characters or DEL.
bool is_printable_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = decode_utf8(text, pos);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
    }
    return true;
}

bool is_ascii_letter_or_digit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// atext of an address, with non-ASCII letters allowed (internationalised addresses).
bool is_atom_byte(unsigned char c) {
    // Bytes from 0x80 up belong to multi-byte characters. They pass unexamined because
    // parse_mailbox has already checked that the text is valid UTF-8.
    if (c >= 0x80 || is_ascii_letter_or_digit(c)) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_dot_atom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '.') {
            // A leading dot was refused above, so i is at least 1 here and the index stays in
            // range.
            if (text[i - 1] == '.') return false;
        } else if (!is_atom_byte(c)) {
            return false;
        }
    }
    return true;
}

bool is_domain(std::string_view domain) {
    if (domain.empty() || domain.size() > 255) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = domain.find('.', start);
        // With no dot left, npos as the length takes the rest of the domain. "a..b" yields "a" and
        // then an empty label, which is refused; a trailing dot ends the same way.
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            const auto byte = static_cast<unsigned char>(c);
            if (!(byte >= 0x80 || is_ascii_letter_or_digit(byte) || byte == '-')) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool is_address(std::string_view text) {
    // Splits at the first "@". A second one lands in the domain, where no label may hold it.
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) return false;
    const std::string_view local = text.substr(0, at);
    return local.size() <= 64 && is_dot_atom(local) && is_domain(text.substr(at + 1));
}

// The display name without its quotes, or none when quotes or brackets are misplaced.
std::optional<std::string> display_name(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string name;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                if (i + 2 >= text.size()) return std::nullopt;  // would escape the closing quote
                c = text[++i];
            } else if (c == '"') {
                return std::nullopt;
            }
            name += c;
        }
        return name;
    }
    // Without outer quotes a name is taken literally, backslashes included.
    if (text.find_first_of("\"<>") != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::optional<Mailbox> parse_mailbox(std::string_view text) {
    if (!is_printable_utf8(text)) return std::nullopt;
    text = trim_blanks(text);
    if (text.empty()) return std::nullopt;
    if (text.back() != '>') {
        if (!is_address(text)) return std::nullopt;
        return Mailbox{.name = {}, .address = std::string(text)};
    }
    // Searches from the end because a quoted name may itself hold a bracket: in "a<b" <x@y>, with
    // those quotes typed, the last "<" opens the address.
    const std::size_t open = text.rfind('<');
    if (open == std::string_view::npos) return std::nullopt;
    // The 2 stands for both brackets: in A <x@y> the size is 7 and open is 2, so 3 bytes from
    // index 3 give x@y.
    const std::string_view address = text.substr(open + 1, text.size() - open - 2);
    if (!is_address(address)) return std::nullopt;
    // Nothing before the bracket gives an empty name, not a failure, and mailbox_header_text then
    // writes the bare address.
    auto name = display_name(trim_blanks(text.substr(0, open)));
    if (!name) return std::nullopt;
    return Mailbox{.name = std::move(*name), .address = std::string(address)};
}

std::string not_an_address_text(std::string_view text) {
    return "\"" + std::string(text) + "\" is not an email address.";
}

std::string mailbox_header_text(const Mailbox& mailbox) {
    if (mailbox.name.empty()) return mailbox.address;
    return display_name_header_text(mailbox.name) + " <" + mailbox.address + ">";
}

}  // namespace lekta::app
