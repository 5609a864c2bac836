/*
 * Splits an XML text into events, one per call of Reader::next, without building a tree. next
 * takes a run of text itself and leaves whatever begins with '<' to markup, which picks a scanner
 * by the opening characters; each scanner moves pos_ past its construct once that is complete.
 * open_ holds the names of the elements still open, so end tags are checked against it. The first
 * fault ends the reading for good. Events carry raw slices of the input, and read_attributes and
 * decode_references interpret those only when a caller asks.
 */
#include "core/books/xml_pull.hpp"

#include "core/base/unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_set>

namespace lekta::xml {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names are quoted from the document, which may not be UTF-8: messages always are.
std::string quoted_name(std::string_view name) { return "`" + lekta::lossy_utf8(name) + "`"; }

// The offset counts from the start of whatever the caller scans: the document for Reader, but only
// the passed string for decode_references.
std::string at_byte(std::size_t offset) { return " (at byte " + std::to_string(offset) + ")"; }

// Gives nothing for a malformed number and for values that are no Unicode scalar value. "65" and
// "x41" both give 65; "X41" fails, since only a small x selects base 16.
std::optional<std::uint32_t> character_reference(std::string_view body) {
    // body follows '#': digits, or 'x' and hexadecimal digits.
    int base = 10;
    if (!body.empty() && body.front() == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
    // Eight hexadecimal digits just fill 32 bits. The limit counts leading zeros too, so
    // "000000065" is refused.
    if (body.empty() || body.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, base);
    // from_chars stops at the first character that is no digit, so without the end check "12a"
    // would pass as 12.
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

}  // namespace

// Cuts at the first colon: "dc:title" gives "title", and a name without a colon is returned whole.
std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Decodes in a single pass and does not look at its own output again, so an escaped ampersand
// followed by "lt;" yields the text of a reference and not '<'. Only the five predefined names and
// numeric references are known; entities declared in a document type are errors here because
// doctype skips them.
std::expected<std::string, XmlError> decode_references(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const auto amp = raw.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(pos));
            break;
        }
        out.append(raw.substr(pos, amp - pos));
        // The search runs to the next semicolon however far away, so for a bare ampersand in "a &
        // b; c" the reported name is " b".
        const auto semicolon = raw.find(';', amp + 1);
        if (semicolon == std::string_view::npos) {
            return std::unexpected(XmlError{"unterminated reference" + at_byte(amp)});
        }
        const auto name = raw.substr(amp + 1, semicolon - amp - 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "apos") out += '\'';
        else if (name == "quot") out += '"';
        else if (!name.empty() && name.front() == '#') {
            const auto cp = character_reference(name.substr(1));
            if (!cp) {
                return std::unexpected(
                    XmlError{"invalid character reference " + quoted_name(name) + at_byte(amp)});
            }
            lekta::append_utf8(out, static_cast<char32_t>(*cp));
        } else {
            return std::unexpected(XmlError{"unrecognized entity " + quoted_name(name) + at_byte(amp)});
        }
        pos = semicolon + 1;
    }
    return out;
}

// Faults are put into the result in place of the attribute, and reading goes on after most of
// them, so a caller can still use the good attributes of a sloppy tag. Values are returned raw,
// with their references undecoded.
std::vector<AttributeResult> read_attributes(const Event& tag) {
    std::vector<AttributeResult> result;
    std::unordered_set<std::string_view> seen;
    const std::string_view s = tag.content;
    std::size_t pos = 0;
    const auto skip_space = [&] {
        while (pos < s.size() && is_space(s[pos])) ++pos;
    };
    while (true) {
        skip_space();
        if (pos >= s.size()) break;
        // Faulty entries count towards the limit as well. The result can therefore hold one entry
        // more than kMaxAttributes, the last being this error.
        if (result.size() == kMaxAttributes) {
            result.push_back(std::unexpected(
                XmlError{"more than " + std::to_string(kMaxAttributes) + " attributes"}));
            break;
        }
        const auto name_start = pos;
        while (pos < s.size() && !is_space(s[pos]) && s[pos] != '=') ++pos;
        const auto name = s.substr(name_start, pos - name_start);
        if (name.empty()) {
            // A stray '=': skip it and whatever is glued to it.
            while (pos < s.size() && !is_space(s[pos])) ++pos;
            result.push_back(std::unexpected(XmlError{"attribute without a name"}));
            continue;
        }
        skip_space();
        if (pos >= s.size() || s[pos] != '=') {
            // pos already stands at the next name, so in `checked id="a"` the first word gives an
            // error and id is still read.
            result.push_back(std::unexpected(XmlError{"attribute " + quoted_name(name) + " has no value"}));
            continue;
        }
        ++pos;
        skip_space();
        if (pos >= s.size() || (s[pos] != '"' && s[pos] != '\'')) {
            while (pos < s.size() && !is_space(s[pos])) ++pos;
            // The unquoted value was skipped up to the next white space, so that its characters
            // are not taken for a further attribute name.
            result.push_back(
                std::unexpected(XmlError{"value of attribute " + quoted_name(name) + " is not in quotes"}));
            continue;
        }
        const char quote = s[pos++];
        const auto close = s.find(quote, pos);
        if (close == std::string_view::npos) {
            result.push_back(
                std::unexpected(XmlError{"value of attribute " + quoted_name(name) + " is not closed"}));
            // Without a closing quote there is no telling where the next attribute begins, so the
            // scan ends here.
            break;
        }
        const auto value = s.substr(pos, close - pos);
        pos = close + 1;
        // The first of two equal names wins. Names are compared as written, prefix included, and
        // one whose value was faulty was never recorded.
        if (!seen.insert(name).second) {
            result.push_back(std::unexpected(XmlError{"duplicate attribute " + quoted_name(name)}));
            continue;
        }
        result.push_back(Attribute{name, value});
    }
    return result;
}

// Storing the fault makes later calls of next return the same error again, and moving pos_ to the
// end ensures that nothing more is scanned.
XmlError Reader::fail(std::string message, std::size_t at) {
    fault_ = XmlError{std::move(message) + at_byte(at)};
    pos_ = text_.size();
    return *fault_;
}

// An empty optional means the end of the text; the fault is tested first, because after a failure
// pos_ is at the end too and would look like a normal finish.
std::expected<std::optional<Event>, XmlError> Reader::next() {
    if (fault_) return std::unexpected(*fault_);
    if (pos_ >= text_.size()) return std::optional<Event>{};
    if (text_[pos_] != '<') {
        const auto start = pos_;
        // pos_ is not at a '<' here, so a text event holds at least one byte.
        const auto lt = text_.find('<', pos_);
        pos_ = lt == std::string_view::npos ? text_.size() : lt;
        return Event{EventKind::Text, start, pos_, {}, text_.substr(start, pos_ - start)};
    }
    auto event = markup();
    if (!event) return std::unexpected(event.error());
    return std::optional<Event>{*event};
}

// The order of the tests matters: the comment, CDATA and DOCTYPE openings must be tried before the
// bare "<!", which rejects the rest, and start_tag takes what is left.
std::expected<Event, XmlError> Reader::markup() {
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("<?")) {
        auto event = delimited(EventKind::Instruction, pos_ + 2, "?>");
        if (!event) return event;
        const auto body = event->content;
        std::size_t n = 0;
        while (n < body.size() && !is_space(body[n])) ++n;
        // The target is copied into name, but content still begins with it.
        event->name = body.substr(0, n);
        // The whole word has to match, so "xml-stylesheet" remains an ordinary instruction.
        if (event->name == "xml") event->kind = EventKind::Declaration;
        return event;
    }
    if (rest.starts_with("<!--")) return delimited(EventKind::Comment, pos_ + 4, "-->");
    if (rest.starts_with("<![CDATA[")) return delimited(EventKind::CData, pos_ + 9, "]]>");
    if (rest.starts_with("<!DOCTYPE")) return doctype();
    if (rest.starts_with("<!")) return std::unexpected(fail("unknown markup declaration", pos_));
    if (rest.starts_with("</")) return end_tag();
    return start_tag();
}

std::expected<Event, XmlError> Reader::delimited(EventKind kind, std::size_t body_start,
                                                   std::string_view close) {
    const auto start = pos_;
    // Searching from body_start keeps the opening from serving as its own end: the dashes of
    // "<!-->" do not close the comment.
    const auto found = text_.find(close, body_start);
    if (found == std::string_view::npos) {
        const char* what = kind == EventKind::Comment ? "comment"
                           : kind == EventKind::CData ? "CDATA section"
                                                      : "processing instruction";
        return std::unexpected(fail(std::string("unclosed ") + what, start));
    }
    pos_ = found + close.size();
    return Event{kind, start, pos_, {}, text_.substr(body_start, found - body_start)};
}

std::expected<Event, XmlError> Reader::doctype() {
    // The declaration may hold an internal subset in brackets and quoted literals; both
    // may contain '>'. The subset is skipped: its entities are never expanded.
    const auto start = pos_;
    std::size_t pos = pos_ + 9;
    int depth = 0;
    while (pos < text_.size()) {
        const char c = text_[pos];
        if (c == '"' || c == '\'') {
            const auto close = text_.find(c, pos + 1);
            if (close == std::string_view::npos) break;
            pos = close + 1;
            continue;
        }
        // Inside brackets a '>' only ends an inner declaration. In `<!DOCTYPE a [<!ENTITY b
        // "c">]>` the first '>' is met at depth 1 and passed over, and the last one, at depth 0,
        // ends the event.
        if (c == '[') ++depth;
        else if (c == ']' && depth > 0) --depth;
        else if (c == '>' && depth == 0) {
            pos_ = pos + 1;
            return Event{EventKind::DocType, start, pos_, {}, text_.substr(start + 9, pos - start - 9)};
        }
        ++pos;
    }
    return std::unexpected(fail("unclosed document type declaration", start));
}

std::expected<Event, XmlError> Reader::end_tag() {
    const auto start = pos_;
    std::size_t pos = pos_ + 2;
    while (pos < text_.size() && !is_space(text_[pos]) && text_[pos] != '>') ++pos;
    const auto name = text_.substr(start + 2, pos - start - 2);
    while (pos < text_.size() && is_space(text_[pos])) ++pos;
    // White space is allowed after the name but not before it: in "</ a>" the name is empty, the
    // scan stops at the 'a' and the tag is reported as unclosed.
    if (pos >= text_.size() || text_[pos] != '>') {
        return std::unexpected(fail("unclosed end tag " + quoted_name(name), start));
    }
    if (name.empty()) return std::unexpected(fail("end tag without a name", start));
    if (open_.empty()) {
        return std::unexpected(fail("end tag " + quoted_name(name) + " without a start tag", start));
    }
    // Names must match exactly, prefix and case included, and only the innermost open element may
    // be closed.
    if (open_.back() != name) {
        return std::unexpected(fail("end tag " + quoted_name(name) + " does not match the start tag " +
                                        quoted_name(open_.back()),
                                    start));
    }
    open_.pop_back();
    pos_ = pos + 1;
    return Event{EventKind::End, start, pos_, name, {}};
}

// Finds the extent of the tag and leaves the attributes unparsed in content, with any leading
// white space.
std::expected<Event, XmlError> Reader::start_tag() {
    const auto start = pos_;
    std::size_t pos = pos_ + 1;
    while (pos < text_.size() && !is_space(text_[pos]) && text_[pos] != '/' && text_[pos] != '>') ++pos;
    const auto name = text_.substr(start + 1, pos - start - 1);
    if (name.empty()) return std::unexpected(fail("tag without a name", start));
    const auto body_start = pos;
    // Find the closing '>' outside quoted attribute values.
    while (pos < text_.size() && text_[pos] != '>') {
        const char c = text_[pos];
        if (c == '"' || c == '\'') {
            const auto close = text_.find(c, pos + 1);
            if (close == std::string_view::npos) {
                pos = text_.size();
                break;
            }
            // Jumps to the closing quote, so a '>' or '<' inside a value is not seen; the
            // increment below then steps past the quote.
            pos = close;
        } else if (c == '<') {
            return std::unexpected(fail("'<' inside the tag " + quoted_name(name), pos));
        }
        ++pos;
    }
    if (pos >= text_.size()) return std::unexpected(fail("unclosed tag " + quoted_name(name), start));
    // For "<a/>" the name stops at the slash, so body_start is at the slash and pos one further,
    // which makes the tag empty with no content. In `<a b="/">` the character before '>' is the
    // quote, so the tag stays open.
    const bool empty = pos > body_start && text_[pos - 1] == '/';
    const auto body_end = empty ? pos - 1 : pos;
    pos_ = pos + 1;
    // An empty-element tag is not pushed, as no end tag and no End event will follow for it.
    if (!empty) open_.push_back(name);
    return Event{empty ? EventKind::Empty : EventKind::Start, start, pos_, name,
                 text_.substr(body_start, body_end - body_start)};
}

}  // namespace lekta::xml
