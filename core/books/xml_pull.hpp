#pragma once

// A small XML pull reader for package documents and other EPUB manifests. Every event
// carries the byte offsets of its first byte and of the byte after its last, so a caller
// can edit the document by splicing text at those offsets and leave all other bytes as
// they were. Only the five predefined entities and character references are decoded;
// a document type is skipped whole and its entities are never expanded.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lekta::xml {

struct XmlError {
    std::string message;  // describes the fault and where it is
};

enum class EventKind {
    Start,        // <name ...>
    Empty,        // <name .../>
    End,          // </name>
    Text,         // character data, references not decoded
    CData,        // <![CDATA[...]]>
    Comment,      // <!--...-->
    Instruction,  // <?target ...?>
    Declaration,  // <?xml ...?>
    DocType,      // <!DOCTYPE ...>
};

// The part of a name after its first colon, or the whole name when it has none.
std::string_view local_name(std::string_view name);

struct Event {
    EventKind kind;
    std::size_t start = 0;  // offset of the first byte ('<' for markup)
    std::size_t end = 0;    // offset just after the last byte ('>' for markup)
    // Start, Empty, End: the element's name as written; Instruction: the target.
    std::string_view name;
    // Start, Empty: the text after the name up to '>' or "/>" (the attributes);
    // Text: the raw character data; CData, Comment, Instruction, Declaration,
    // DocType: what stands between the delimiters.
    std::string_view content;

    bool is_tag_open() const { return kind == EventKind::Start || kind == EventKind::Empty; }
    std::string_view local() const { return local_name(name); }
};

struct Attribute {
    std::string_view name;       // as written, prefix included
    std::string_view raw_value;  // between the quotes, references not decoded

    std::string_view local() const { return local_name(name); }
};

// One attribute, or the description of why that attribute could not be read (a repeated
// name, a value without quotes, a name without a value). A fault concerns only its own
// attribute; the attributes after it are read as usual.
using AttributeResult = std::expected<Attribute, XmlError>;

// The most attributes read from one tag. A tag with more has its first kMaxAttributes read
// and then one fault, "more than 10000 attributes"; the rest are ignored.
inline constexpr std::size_t kMaxAttributes = 10000;

// The attributes of a Start or Empty event, in document order. Linear in the tag's length.
std::vector<AttributeResult> read_attributes(const Event& tag);

// Decodes &lt; &gt; &amp; &apos; &quot; and character references (&#N; &#xH;).
// Any other reference, an unterminated one or one naming no allowed character fails.
std::expected<std::string, XmlError> decode_references(std::string_view raw);

// Pulls the events of a document in order. Checks that every end tag matches the open
// element; the first fault ends the reading and is returned again by later calls.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The next event, nothing at the end of the document, or the fault found.
    std::expected<std::optional<Event>, XmlError> next();

    // Names of the elements open at this point, outermost first.
    const std::vector<std::string_view>& open_elements() const { return open_; }

private:
    std::expected<Event, XmlError> markup();
    std::expected<Event, XmlError> delimited(EventKind kind, std::size_t body_start, std::string_view close);
    std::expected<Event, XmlError> doctype();
    std::expected<Event, XmlError> end_tag();
    std::expected<Event, XmlError> start_tag();
    XmlError fail(std::string message, std::size_t at);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::optional<XmlError> fault_;
};

}  // namespace lekta::xml
