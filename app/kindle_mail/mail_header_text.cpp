/*
 * Encodes names, subjects, file names and dates for mail headers. Each text function first asks
 * is_printable_ascii and then picks a plain or an encoded form. Encoded words label their content
 * as UTF-8 without checking it, so callers have to pass UTF-8.
 */
#include "app/kindle_mail/mail_header_text.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "core/base/percent_encoding.hpp"

namespace lekta::app {

namespace {

// Control characters fail too, so a line break in a title ends up encoded and cannot begin a new
// header line. Empty text passes.
bool is_printable_ascii(std::string_view text) {
    for (const char c : text) {
        // Bytes from 0x80 up fail either way: they are negative where char is signed and above
        // 0x7E where it is not.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string base64(std::string_view bytes) {
    // Three bytes become four characters, rounded up: 45 bytes give 60, and 46 give 64.
    // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Encoded words never split a character; each holds at most 45 bytes (60 Base64 characters,
// 72 with "=?UTF-8?B?" and "?=").
std::string encoded_words(std::string_view text) {
    constexpr std::size_t kMaxBytes = 45;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size()) {
            const std::size_t next = end + sequence_length(static_cast<unsigned char>(text[end]));
            // With 23 two-byte characters, the 23rd would make 46 bytes, so the first word takes
            // 22 of them and the second takes one. A sequence has at most 4 bytes, so each word
            // takes at least one and the outer loop moves on.
            if (next - start > kMaxBytes) break;
            end = next;
        }
        // Mail readers drop the white space between neighbouring encoded words, so this fold adds
        // no space to the text.
        if (!out.empty()) out += "\r\n ";
        // A sequence cut short at the end of the text can put `end` past it; min keeps the length
        // to the bytes present.
        out += "=?UTF-8?B?" + base64(text.substr(start, std::min(end, text.size()) - start)) + "?=";
        start = end;
    }
    return out;
}

bool is_rfc2231_attribute_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The apostrophe, "%" and "*" are left out because they have a meaning of their own in RFC
    // 2231 values; they are percent-encoded.
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string unstructured_header_text(std::string_view text) {
    if (is_printable_ascii(text)) return std::string(text);
    return encoded_words(text);
}

std::string display_name_header_text(std::string_view name) {
    // Quoting keeps a comma in a name from splitting the address list.
    if (is_printable_ascii(name)) return quoted(name);
    return encoded_words(name);
}

std::string attachment_disposition(std::string_view file_name) {
    if (is_printable_ascii(file_name)) return "attachment; filename=" + quoted(file_name);
    return "attachment; filename*=UTF-8''" + percent_encode(file_name, is_rfc2231_attribute_char);
}

std::string rfc5322_date(std::time_t time) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[40];
    // tm_wday and tm_mon count from 0, so they index the tables directly; tm_year counts from
    // 1900, so 126 prints as 2026.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[static_cast<std::size_t>(utc.tm_wday)],
                  utc.tm_mday, kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace lekta::app
