#pragma once

// Mail addresses as the user types them: a bare address, or a display name followed by the
// address in angle brackets. The parser is strict on purpose: what it accepts goes into mail
// headers and the SMTP envelope, so no control character, line break or stray bracket ever
// passes.

#include <optional>
#include <string>
#include <string_view>

namespace lekta::app {

struct Mailbox {
    std::string name;     // the display name, unquoted; empty when there is none
    std::string address;  // local part "@" domain
};

// The mailbox, or none when the text is not one. Blanks around the whole text and around the
// display name are dropped; a display name may stand in double quotes (with backslash escapes).
// The address is a dot-atom local part of at most 64 bytes, "@", and a domain of dot-separated
// labels (letters, digits, hyphens, or non-ASCII letters) of at most 255 bytes.
std::optional<Mailbox> parse_mailbox(std::string_view text);

// "\"{text}\" is not an email address."
std::string not_an_address_text(std::string_view text);

// The mailbox as it stands in a From or To header: the bare address, or the display name
// (quoted, or as RFC 2047 words when it is not ASCII) and the address in angle brackets.
std::string mailbox_header_text(const Mailbox& mailbox);

}  // namespace lekta::app
