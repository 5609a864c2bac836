/*
 * Reduces date text to its usable prefix and turns HTML into plain text in two passes. The first
 * pass copies the HTML into an intermediate string, decoding references and writing newlines for
 * some tags; the second cuts that string at its newlines, tidies the white space of each line and
 * joins the lines that are not empty. The order matters: white space that comes from a decoded
 * reference is collapsed like any other, while a decoded "<" is not read as the start of a tag
 * again. Nothing is kept between calls.
 */
#include "core/base/text.hpp"

#include "core/base/unicode.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

namespace lekta {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both characters must lie inside s and already be known to be digits: two_digits("2021-07", 5)
// gives 0 * 10 + 7 = 7.
int two_digits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool is_ascii_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Longest reference name collected before the reference is given up as plain text.
constexpr std::size_t kMaxReferenceName = 8;

// Names stand without "&" and ";" and are matched exactly, case included.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kNamedReferences{{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"hellip", "\u2026"},
    {"mdash", "\u2014"},
    {"ndash", "\u2013"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
}};

// "#169", "#xA9", "#+169": the character, or nothing when the name is no valid number.
std::optional<char32_t> numeric_reference(std::string_view name) {
    // The minimum of two characters is what allows digits.front() to be read below; a lone "#"
    // ends here.
    if (name.size() < 2 || name.front() != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    int base = 10;
    if (digits.front() == 'x' || digits.front() == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        const bool ok = base == 16 ? (is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                                   : is_digit(c);
        if (!ok) return std::nullopt;
    }
    std::uint32_t value = 0;
    // A number too large for 32 bits comes back as an error in ec instead of wrapping round.
    // "#xD800" does parse, but is refused below as a surrogate.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

void write_reference(std::string& out, std::string_view name) {
    for (const auto& [known, replacement] : kNamedReferences) {
        if (name == known) {
            out += replacement;
            return;
        }
    }
    if (const auto c = numeric_reference(name)) {
        if (*c == 0) out += '\0';
        else append_utf8(out, *c);
        return;
    }
    // An unknown name is put back whole, so "&foo;" stays as it was.
    out += '&';
    out += name;
    out += ';';
}

void write_tag(std::string& out, std::string_view inside) {
    const bool closing = !inside.empty() && inside.front() == '/';
    std::size_t pos = 0;
    while (pos < inside.size() && inside[pos] == '/') ++pos;
    // The name ends at the first character that is not an ASCII letter or digit, so attributes and
    // a trailing slash play no part: "br/" gives "br" and "P class=x" gives "p".
    std::string name;
    while (pos < inside.size() && is_ascii_alnum(inside[pos])) name += inside[pos++];
    name = ascii_lower(name);
    if (name == "br") {
        out += '\n';
    } else if (name == "li") {
        // li breaks at its start tag and its end tag alike, the blocks below at their end tag
        // only. The newlines this piles up are reduced later by html_to_text.
        out += "\n\n";
    } else if (closing && (name == "p" || name == "div" || name == "blockquote" ||
                           (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))) {
        out += "\n\n";
    }
}

// The length of the character at pos (an invalid sequence counts as one unit).
std::size_t character_length(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    decode_utf8(text, next);
    return next - pos;
}

// Pass 1: references and tags.
std::string strip_markup(std::string_view html) {
    std::string out;
    // Each branch below writes at most as many bytes as it reads, so this room is enough.
    out.reserve(html.size());
    std::size_t pos = 0;
    while (pos < html.size()) {
        const char c = html[pos];
        if (c == '&') {
            std::size_t cursor = pos + 1;
            std::string name;
            bool complete = false;
            while (cursor < html.size()) {
                if (html[cursor] == ';') {
                    complete = true;
                    ++cursor;
                    break;
                }
                if (name.size() > kMaxReferenceName) break;  // the character is read again below
                const auto length = character_length(html, cursor);
                name.append(html.substr(cursor, length));
                cursor += length;
            }
            if (complete) {
                write_reference(out, name);
            } else {
                // In "AT&T rocks loud" the nine characters "T rocks l" are collected before the
                // length test stops the search; they go out unchanged after the "&", and the main
                // loop goes on at "oud".
                out += '&';
                out += name;
            }
            pos = cursor;
        } else if (c == '<') {
            const auto close = html.find('>', pos + 1);
            const auto end = close == std::string_view::npos ? html.size() : close;
            write_tag(out, html.substr(pos + 1, end - pos - 1));
            pos = close == std::string_view::npos ? html.size() : close + 1;
        } else {
            out += c;
            ++pos;
        }
    }
    return out;
}

// One line with each run of white space as one space and none at either end.
std::string collapse_line(std::string_view line) {
    std::string out;
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto start = pos;
        const auto c = decode_utf8(line, pos);
        if (c && is_white_space(*c)) {
            // A space is only noted here and written once another character follows, which drops
            // it at the end of the line; while out is empty none is noted, which drops it at the
            // start.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(line.substr(start, pos - start));
    }
    return out;
}

}  // namespace

std::optional<std::string> normalize_date(std::string_view text) {
    const auto s = trim_white_space(text);
    if (s.size() < 4 || !is_digit(s[0]) || !is_digit(s[1]) || !is_digit(s[2]) || !is_digit(s[3])) {
        return std::nullopt;
    }
    // "0999" has its four digits but gives 9 * 100 + 99 = 999 and is refused.
    if (two_digits(s, 0) * 100 + two_digits(s, 2) < 1000) return std::nullopt;
    const bool has_month = s.size() >= 7 && s[4] == '-' && is_digit(s[5]) && is_digit(s[6]) &&
                           two_digits(s, 5) >= 1 && two_digits(s, 5) <= 12;
    // A part out of range shortens the result instead of failing it: "2021-13-05" gives "2021",
    // and "2021-02-40" gives "2021-02".
    if (!has_month) return std::string(s.substr(0, 4));
    const bool has_day = s.size() >= 10 && s[7] == '-' && is_digit(s[8]) && is_digit(s[9]) &&
                         two_digits(s, 8) >= 1 && two_digits(s, 8) <= 31;
    return std::string(s.substr(0, has_day ? 10 : 7));
}

std::string html_to_text(std::string_view html) {
    const std::string intermediate = strip_markup(html);
    std::string out;
    bool gap = false;  // an empty line stood since the last kept line
    std::size_t start = 0;
    while (start <= intermediate.size()) {
        auto end = intermediate.find('\n', start);
        if (end == std::string::npos) end = intermediate.size();
        const std::string line = collapse_line(std::string_view(intermediate).substr(start, end - start));
        if (line.empty()) {
            gap = true;
        } else {
            // One empty line is written however many were passed: "a\n\n\n\nb" becomes "a\n\nb".
            // Those before the first kept line leave no trace, as out is still empty.
            if (!out.empty()) out += gap ? "\n\n" : "\n";
            out += line;
            gap = false;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace lekta
