/*
 * Compares the metadata a package document already carries with the new metadata and turns the
 * differences into marks and new elements on an OpfEdit. write_opf_metadata drives this: it
 * normalises both sides, then calls one function per field, which picks its target children by
 * index and hands them over with freshly built markup. Identifiers are the exception, as they are
 * only ever added. The document text itself stays as it was throughout and serves as the source
 * for copied elements and unused ids. Values written as content pass through escape_text, and the
 * normalising and key functions decide when two spellings count as equal.
 */
#include "core/books/opf_rewrite.hpp"

#include "core/books/epub.hpp"
#include "core/db/metadata_rules.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lekta {

// One pass over the input, so the '&' of a reference just written is not escaped again. Input that
// already holds references gets them escaped a second time, so callers must pass plain text.
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Only value is escaped here. The name and extra_attributes are pasted in as they are, so the
// caller has to escape attribute values and begin the attributes with a space.
std::string dc_element(const OpfEdit& edit, std::string_view name,
                       std::string_view extra_attributes, std::string_view value) {
    std::string element = "<dc:";
    element += name;
    element += edit.dc_namespace;
    element += extra_attributes;
    element += '>';
    element += escape_text(value);
    element += "</dc:";
    element += name;
    element += '>';
    return element;
}

// Indices come out in ascending order; rewrite_title relies on this for front() and
// rewrite_language for back(). With with_text_only, children whose text is empty are left out and
// so stay untouched by the caller.
std::vector<std::size_t> children_named(const OpfEdit& edit, std::string_view name,
                                        bool with_text_only) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < edit.children.size(); ++i) {
        const auto& child = edit.children[i];
        if (child.name == name && (!with_text_only || !child.text.empty())) indices.push_back(i);
    }
    return indices;
}

// Overwrites whatever mark a child already has, so a predicate that also matches a child just
// marked for replacement would lose the new element.
void remove_where(OpfEdit& edit, auto&& predicate) {
    for (auto& child : edit.children) {
        if (predicate(child)) child.replacement = Replacement::remove();
    }
}

// Replaces the titles that have text by one element. It uses place_children and not
// replace_children, because refinements of the first title other than its sort form should survive
// and still find their target.
void rewrite_title(OpfEdit& edit, const std::string& title) {
    const auto targets = children_named(edit, "title", true);
    std::optional<std::string> kept_id;
    // The new element takes over this id; without it, children that refine the first title would
    // point at nothing.
    if (!targets.empty()) kept_id = edit.children[targets.front()].attributes.id;
    const std::string id_attribute =
        kept_id ? " id=\"" + escape_markup(*kept_id) + "\"" : std::string();
    place_children(edit, targets, {dc_element(edit, "title", id_attribute, title)});
    if (kept_id) {
        // A file-as refinement holds the sort form of the old title and would be wrong beside the
        // new one.
        remove_where(edit, [&](const MetadataChild& child) {
            return child.attributes.refines && refined_id(*child.attributes.refines) == *kept_id &&
                   child.attributes.property == "file-as";
        });
    }
    remove_where(edit, [](const MetadataChild& child) {
        return child.attributes.name == "calibre:title_sort";
    });
}

// Replaces the creators that count as authors and leaves other contributors, such as an editor,
// alone. With authors A and B in the document and B and C wanted, the bytes of B and a new C go
// where A stood, the old place of B is emptied, and only the refinements of A are dropped.
void rewrite_authors(OpfEdit& edit, const std::vector<std::string>& authors) {
    const auto creators = children_named(edit, "creator", true);
    const RefinementLookup refinements(edit.children);
    std::vector<std::size_t> targets;
    for (const auto index : creators) {
        auto role = edit.children[index].attributes.role;
        // The role attribute on the element wins; a refining child is consulted only when there is
        // none. A creator without either counts as an author.
        if (!role) role = refinements.value(index, "role");
        if (!role || ascii_equal_ignore_case(*role, "aut")) targets.push_back(index);
    }
    // When every creator has some other role, all of them are replaced, so the new authors do not
    // end up beside the old names.
    if (targets.empty()) targets = creators;

    // The first target of each text, for the authors that keep their element.
    std::unordered_map<std::string_view, std::size_t> first_with_text;
    // The keys are views into the children's texts, so the children must not be modified while
    // this map is in use. try_emplace keeps the first index when two creators have the same text.
    for (const auto index : targets) first_with_text.try_emplace(edit.children[index].text, index);

    const std::string role_attribute = edit.opf_namespace + " opf:role=\"aut\"";
    std::vector<std::string> texts;
    std::unordered_set<std::size_t> reused;
    for (const auto& author : authors) {
        const auto found = first_with_text.find(author);
        if (found != first_with_text.end()) {
            const auto& child = edit.children[found->second];
            // Copying the original bytes keeps the id and other attributes, so refinements of this
            // author still resolve.
            texts.push_back(edit.text.substr(child.start, child.end - child.start));
            reused.insert(found->second);
        } else {
            // The opf:role attribute is written for older packages only; in EPUB 3 the element
            // goes without a role, which the test above reads as author.
            texts.push_back(
                dc_element(edit, "creator", edit.epub3 ? std::string() : role_attribute, author));
        }
    }
    place_children(edit, targets, texts);
    // Reused elements are excluded here, because their ids live on in the copied markup and their
    // refinements must stay.
    std::vector<std::size_t> replaced;
    for (const auto index : targets) {
        if (!reused.contains(index)) replaced.push_back(index);
    }
    drop_refinements(edit, replaced);
}

// A missing or implausible new language leaves the document as it is; it never removes the
// element. Of several language elements only the last is replaced.
void rewrite_language(OpfEdit& edit, const std::optional<std::string>& language,
                      const std::optional<std::string>& old_language) {
    if (!language) return;
    const auto normalized = normalize_language(*language);
    if (!normalized) return;
    // Both sides are compared in normalised form, so "eng" in the document and "en" in the library
    // cause no rewrite. An old value that is no plausible tag normalises to nothing and thus
    // always differs.
    if (old_language && normalize_language(*old_language) == normalized) return;
    std::vector<std::size_t> targets;
    if (const auto all = children_named(edit, "language", false); !all.empty())
        targets.push_back(all.back());
    replace_children(edit, targets, {dc_element(edit, "language", {}, *normalized)});
}

// Unlike language and date, an absent value is passed on as an empty list, which removes the
// elements of this name.
void rewrite_optional_field(OpfEdit& edit, std::string_view name,
                            const std::optional<std::string>& value,
                            const std::optional<std::string>& old_value) {
    if (value == old_value) return;
    rewrite_dc_field(edit, name,
                     value ? std::vector<std::string>{*value} : std::vector<std::string>{});
}

void rewrite_date(OpfEdit& edit, const std::optional<std::string>& date,
                  const std::optional<std::string>& old_date) {
    if (!date || date == old_date) return;
    std::vector<std::size_t> targets;
    for (const auto index : children_named(edit, "date", false)) {
        // Dates that normalize_date does not accept are no targets and stay. If none is accepted,
        // the new date is added as a further element.
        if (normalize_date(edit.children[index].text)) targets.push_back(index);
    }
    replace_children(edit, targets, {dc_element(edit, "date", {}, *date)});
}

// Two missing positions are the same, and a missing one differs from any number, 0 included.
bool same_position(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// Removes the old series in both notations, the calibre metas and the EPUB 3 collection, and
// writes the new one. Without a new series the list of texts stays empty, so the targets just go,
// and a series_index alone writes nothing.
void rewrite_series(OpfEdit& edit, const Metadata& updated, const Metadata& old) {
    if (updated.series == old.series && same_position(updated.series_index, old.series_index))
        return;
    const RefinementLookup refinements(edit.children);
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < edit.children.size(); ++i) {
        const auto& child = edit.children[i];
        if (child.name != "meta") continue;
        const auto& attributes = child.attributes;
        const bool calibre =
            attributes.name == "calibre:series" || attributes.name == "calibre:series_index";
        // A collection that refines something else is nested in another one and is not treated as
        // the book's own series.
        bool collection = !attributes.refines && attributes.property == "belongs-to-collection";
        if (collection) {
            const auto type = refinements.value(i, "collection-type");
            // A collection without a type is taken for a series; one typed "set", for example, is
            // kept.
            collection = !type || *type == "series";
        }
        if (calibre || collection) targets.push_back(i);
    }
    std::vector<std::string> texts;
    if (updated.series) {
        const auto& prefix = edit.metadata_prefix;
        const std::string name = escape_text(*updated.series);
        const std::optional<std::string> position =
            updated.series_index ? std::optional(position_text(*updated.series_index))
                                 : std::nullopt;
        texts.push_back("<" + prefix + "meta name=\"calibre:series\" content=\"" + name + "\"/>");
        if (position)
            texts.push_back("<" + prefix + "meta name=\"calibre:series_index\" content=\"" +
                            *position + "\"/>");
        if (edit.epub3) {
            // The id is checked against the unedited text, so if "lekta-series" is already there
            // in quotes the new id is "lekta-series-2", even when the old element is about to go.
            const auto id = fresh_id(edit.text, "lekta-series");
            texts.push_back("<" + prefix + "meta property=\"belongs-to-collection\" id=\"" + id +
                            "\">" + name + "</" + prefix + "meta>");
            texts.push_back("<" + prefix + "meta refines=\"#" + id +
                            "\" property=\"collection-type\">series</" + prefix + "meta>");
            if (position) {
                texts.push_back("<" + prefix + "meta refines=\"#" + id +
                                "\" property=\"group-position\">" + *position + "</" + prefix +
                                "meta>");
            }
        }
    }
    // Also drops the type and position metas that refine the old collection. The new ones are not
    // children of the edit, so they are unaffected.
    replace_children(edit, targets, texts);
}

// Never removes or changes an existing identifier.
void add_identifiers(OpfEdit& edit, const std::vector<std::string>& identifiers,
                     const std::vector<std::string>& old_identifiers) {
    std::set<std::string> keys;
    const auto add_keys = [&](const std::string& text) {
        keys.insert(identifier_key(text));
        // A bare "978-83-01" in the document has itself as key, hyphens included. The compact form
        // "9788301" is stored as well, so that "isbn:9788301" is recognised as the same number.
        keys.insert(unicode_lower(compact_identifier(text)));
    };
    for (const auto index : children_named(edit, "identifier", false)) add_keys(edit.children[index].text);
    // An identifier as the document reads (its text before a nested element, say) is there
    // already too: writing back unchanged metadata adds nothing.
    for (const auto& text : old_identifiers) add_keys(text);
    for (const auto& identifier : identifiers) {
        auto key = identifier_key(identifier);
        if (key.empty() || keys.contains(key)) continue;
        // Inserting the key makes a second spelling of the same identifier later in the list add
        // nothing.
        keys.insert(key);
        const auto trimmed = trim_white_space(identifier);
        const bool isbn =
            trimmed.size() >= 5 && ascii_equal_ignore_case(trimmed.substr(0, 5), "isbn:");
        // For the "isbn:" form the key is already the bare compact number, so "isbn: 978-83-01" is
        // written as "urn:isbn:9788301". Other identifiers keep their case and punctuation.
        const std::string value = isbn ? "urn:isbn:" + key : std::string(trimmed);
        edit.additions.push_back(dc_element(edit, "identifier", {}, value));
    }
}

}  // namespace

// Filters first and escapes last. Characters that are kept are copied byte for byte; bytes that do
// not decode become U+FFFD. A carriage return counts as a dropped control character, so CR LF
// turns into a single line feed.
std::string escape_text(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto from = pos;
        const auto c = decode_utf8(text, pos);
        if (!c) {
            append_utf8(kept, U'\uFFFD');
            continue;
        }
        const bool control = (*c < 0x20 && *c != '\t' && *c != '\n') || (*c >= 0x7F && *c <= 0x9F);
        if (!control) kept.append(text.substr(from, pos - from));
    }
    return escape_markup(kept);
}

// " ENG_us " becomes "en-us", while "english" gives nothing because the primary part must have two
// or three letters. A three-letter code outside the table is kept as it is.
std::optional<std::string> normalize_language(std::string_view text) {
    std::string tag = ascii_lower(trim_white_space(text));
    std::replace(tag.begin(), tag.end(), '_', '-');
    const auto dash = tag.find('-');
    const std::string primary = tag.substr(0, dash);
    const auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto is_alnum = [&](char c) { return is_lower(c) || (c >= '0' && c <= '9'); };
    if (primary.size() < 2 || primary.size() > 3 ||
        !std::all_of(primary.begin(), primary.end(), is_lower)) {
        return std::nullopt;
    }
    std::string rest;
    if (dash != std::string::npos) {
        rest = tag.substr(dash + 1);
        std::string_view subtags = rest;
        while (true) {
            const auto cut = subtags.find('-');
            const auto subtag = subtags.substr(0, cut);
            // The empty check also rejects "en-" and "en--us", as a dash must be followed by one
            // to eight letters or digits.
            if (subtag.empty() || subtag.size() > 8 ||
                !std::all_of(subtag.begin(), subtag.end(), is_alnum)) {
                return std::nullopt;
            }
            if (cut == std::string_view::npos) break;
            subtags.remove_prefix(cut + 1);
        }
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTwoLetter{{
        {"pol", "pl"}, {"eng", "en"}, {"deu", "de"}, {"ger", "de"}, {"fra", "fr"}, {"fre", "fr"},
        {"spa", "es"}, {"ita", "it"}, {"por", "pt"}, {"nld", "nl"}, {"dut", "nl"}, {"ces", "cs"},
        {"cze", "cs"}, {"slk", "sk"}, {"slo", "sk"}, {"ukr", "uk"}, {"rus", "ru"}, {"swe", "sv"},
        {"nor", "no"}, {"dan", "da"}, {"fin", "fi"}, {"hun", "hu"}, {"jpn", "ja"}, {"zho", "zh"},
        {"chi", "zh"}, {"lat", "la"},
    }};
    std::string result = primary;
    for (const auto& [three, two] : kTwoLetter) {
        if (primary == three) result = std::string(two);
    }
    if (dash != std::string::npos) result += "-" + rest;
    return result;
}

std::string compact_identifier(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '-') out += c;
    }
    return out;
}

// Lower-casing comes first so that "URN:ISBN:" is recognised, and "urn:" must go before "isbn:" is
// looked for. "URN:ISBN:978-83-01" and "isbn:9788301" both give "9788301", while "urn:uuid:A-1"
// gives "uuid:a-1" with its hyphen.
std::string identifier_key(std::string_view text) {
    const std::string lowered = unicode_lower(trim_white_space(text));
    std::string_view key = lowered;
    if (key.starts_with("urn:")) key.remove_prefix(4);
    if (key.starts_with("isbn:")) return compact_identifier(key.substr(5));
    return std::string(key);
}

std::string position_text(double position) {
    // Fixed notation without a precision gives the shortest form that reads back the same.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), position,
                                         std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

// Children without text are targets too, so empty elements of this name disappear along with the
// filled ones and their refinements.
void rewrite_dc_field(OpfEdit& edit, std::string_view name,
                      const std::vector<std::string>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const auto& value : values) texts.push_back(dc_element(edit, name, {}, value));
    replace_children(edit, children_named(edit, name, false), texts);
}

// Everything that can fail happens before the first rewrite call, so an error leaves the edit
// without new marks or additions.
CoreResult<void> write_opf_metadata(OpfEdit& edit, const Metadata& metadata) {
    // normalize_metadata works in place, hence the copy.
    Metadata updated = metadata;
    if (auto normalized = normalize_metadata(updated); !normalized) return normalized;

    auto read = parse_opf_metadata(edit.text);
    if (!read) return std::unexpected(std::move(read.error()));
    Metadata old = std::move(*read);
    const bool old_title_empty = trim_white_space(old.title).empty();
    // Gives normalisation a title to work on when the document has none. The flag is kept because
    // a new title of "-" would otherwise look unchanged and not be written.
    if (old_title_empty) old.title = "-";
    if (auto normalized = normalize_metadata(old); !normalized) return normalized;

    if (old_title_empty || old.title != updated.title) rewrite_title(edit, updated.title);
    if (old.authors != updated.authors) rewrite_authors(edit, updated.authors);
    rewrite_language(edit, updated.language, old.language);
    rewrite_optional_field(edit, "publisher", updated.publisher, old.publisher);
    rewrite_optional_field(edit, "description", updated.description, old.description);
    // The lists are compared element by element, so a mere change of order rewrites the subjects.
    if (old.tags != updated.tags) rewrite_dc_field(edit, "subject", updated.tags);
    rewrite_date(edit, updated.published, old.published);
    rewrite_series(edit, updated, old);
    add_identifiers(edit, updated.identifiers, old.identifiers);
    return {};
}

}  // namespace lekta
