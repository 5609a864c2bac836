/*
 * Turns the XML inside an EPUB into Metadata and finds its cover entry, pulling events from
 * xml::Reader one at a time. read_epub_metadata runs the chain: the container names the package
 * document, which parse_opf_metadata scans once, gathering creators, refinements and collections
 * in lists. Authors and series are chosen only after that scan, since a refinement may stand
 * before or after the element it describes. find_epub_cover makes a separate pass over the package
 * document and maps the chosen href to an archive entry through resolve_opf_href. Failures travel
 * up as CoreError values.
 */
#include "core/books/epub.hpp"

#include "core/base/text.hpp"
#include "core/base/unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lekta {

namespace {

CoreError xml_fault(const xml::XmlError& error) { return CoreError::xml(error.message); }

// role starts as the element's own attribute; choose_authors fills it from a refinement when the
// attribute is absent.
struct CreatorEntry {
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> role;
};

struct Refinement {
    std::string target;  // the refines value without its leading '#'
    std::string property;
    std::string value;
};

// An empty id means the element had none, so no refinement can describe it.
struct CollectionEntry {
    std::string id;
    std::string name;
};

// Values stand as written in the tag, with references left undecoded; a missing attribute becomes
// empty text.
struct ManifestItem {
    std::string id;
    std::string href;
    std::string properties;
};

// The result is a view into the argument, so a caller that keeps it has to copy it. "#creator1"
// gives "creator1", and text without a hash comes back unchanged.
std::string_view without_leading_hashes(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    return text;
}

// The first refinement of each target and property, found in constant time: a package may
// hold many refinements and many elements that look for theirs.
class RefinementIndex {
public:
    // The map points into the caller's vector, which therefore has to outlive the index and must
    // not grow or move its elements meanwhile. try_emplace leaves an existing key alone, which is
    // what makes the first refinement win over later duplicates.
    explicit RefinementIndex(const std::vector<Refinement>& refinements) {
        first_.reserve(refinements.size());
        for (const auto& refinement : refinements) first_.try_emplace(key(refinement.target, refinement.property), &refinement);
    }

    const Refinement* find(std::string_view target, std::string_view property) const {
        const auto found = first_.find(key(target, property));
        return found == first_.end() ? nullptr : found->second;
    }

private:
    // The target's length leads, so no pair of texts shares a key with another pair.
    static std::string key(std::string_view target, std::string_view property) {
        // Target "a1" with property "role" gives "2:a1role", while target "a" with property
        // "1role" gives "1:a1role"; without the length both would be "a1role".
        std::string text = std::to_string(target.size());
        text += ':';
        text += target;
        text += property;
        return text;
    }

    std::unordered_map<std::string, const Refinement*> first_;
};

// A role attribute on the creator outranks a refinement. A creator with neither counts as an
// author, and so does one whose role is "aut" in any letter case. Document order is kept.
std::vector<std::string> choose_authors(std::vector<CreatorEntry> creators, const RefinementIndex& refinements) {
    for (auto& creator : creators) {
        // The empty id is excluded because a refines value of "#" leaves an empty target, which
        // would otherwise match such a creator.
        if (creator.role || !creator.id || creator.id->empty()) continue;
        if (const auto* refinement = refinements.find(*creator.id, "role")) creator.role = refinement->value;
    }
    std::vector<std::string> authors;
    for (const auto& creator : creators) {
        if (!creator.role || ascii_equal_ignore_case(*creator.role, "aut")) authors.push_back(creator.name);
    }
    // Reached with creators only when each of them has some other role, for example a lone "edt";
    // naming them all is preferred to a book without authors.
    if (authors.empty()) {
        for (const auto& creator : creators) authors.push_back(creator.name);
    }
    return authors;
}

// The calibre pair wins outright: when its series is present, collections are not consulted, even
// if its index is missing. An index without a series is ignored. Otherwise the first acceptable
// collection decides, and with none the metadata stays as it was.
void choose_series(Metadata& metadata, const std::optional<std::string>& calibre_series,
                   std::optional<double> calibre_index, const std::vector<CollectionEntry>& collections,
                   const RefinementIndex& refinements) {
    if (calibre_series) {
        metadata.series = std::string(trim_white_space(*calibre_series));
        metadata.series_index = calibre_index;
        return;
    }
    for (const auto& collection : collections) {
        if (!collection.id.empty()) {
            const auto* type = refinements.find(collection.id, "collection-type");
            // Only an explicit type other than "series", such as "set", rules a collection out.
            // One without a type, or without an id to attach a type to, is accepted.
            if (type && type->value != "series") continue;
        }
        metadata.series = collection.name;
        if (!collection.id.empty()) {
            if (const auto* position = refinements.find(collection.id, "group-position")) {
                // An unreadable position leaves the series without an index; it does not send the
                // search on to the next collection.
                metadata.series_index = read_package_number(trim_white_space(position->value));
            }
        }
        return;
    }
}

// Attributes by whole name, values as written: used where references are not decoded.
std::optional<std::string> plain_attribute(const xml::Event& tag, std::string_view name) {
    // Attributes that could not be read are passed over, and the first match is returned. The name
    // is compared with its prefix, so "opf:id" does not answer to "id".
    for (const auto& attribute : xml::read_attributes(tag)) {
        if (attribute && attribute->name == name) return attribute_text(attribute->raw_value);
    }
    return std::nullopt;
}

std::string percent_decoded(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the percent sign; anything else, such as "100%" or
        // "%zz", is copied unchanged. The bound keeps both look-ahead characters inside the text.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // UTF-8 is repaired only once all the bytes are joined, because one character may span several
    // escapes: "%C3%A9" is two bytes but a single letter.
    return lossy_utf8(bytes);
}

}  // namespace

std::string attribute_text(std::string_view raw_value) { return lossy_utf8(raw_value); }

ElementAttributes read_element_attributes(const xml::Event& tag) {
    ElementAttributes attributes;
    for (const auto& attribute : xml::read_attributes(tag)) {
        if (!attribute) continue;
        // slot stays null for attributes nobody asks for, which spares decoding their values.
        // Assigning through it overwrites an earlier value of the same local name.
        std::optional<std::string>* slot = nullptr;
        const auto local = attribute->local();
        if (local == "id") slot = &attributes.id;
        else if (local == "role") slot = &attributes.role;
        else if (local == "name") slot = &attributes.name;
        else if (local == "content") slot = &attributes.content;
        else if (local == "property") slot = &attributes.property;
        else if (local == "refines") slot = &attributes.refines;
        if (!slot) continue;
        auto decoded = xml::decode_references(attribute->raw_value);
        *slot = decoded ? lossy_utf8(*decoded) : attribute_text(attribute->raw_value);
    }
    return attributes;
}

std::optional<double> read_package_number(std::string_view text) {
    // from_chars accepts a minus sign but no plus, so one plus is removed by hand: "+2.5" reads as
    // 2.5, while "++2.5" is refused. It does not skip white space either, which is why callers
    // trim first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    // from_chars also reads "inf" and "nan"; the finiteness test below refuses them.
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the whole text to be consumed refuses "3rd" and "1,5", where from_chars would stop
    // after the leading digits.
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // A number too small to represent reads as zero, one too large as infinity.
        const std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

CoreResult<std::string> read_opf_path(const ZipArchive& archive) {
    const auto container = archive.read_text(kContainerEntry);
    if (!container) return std::unexpected(container.error());
    xml::Reader reader(*container);
    while (true) {
        const auto next = reader.next();
        if (!next) return std::unexpected(xml_fault(next.error()));
        if (!*next) break;
        const auto& event = **next;
        // The name is compared whole, prefix included. A rootfile without a full-path is passed
        // over in favour of the next one.
        if (!event.is_tag_open() || event.name != "rootfile") continue;
        if (auto path = plain_attribute(event, "full-path")) return std::move(*path);
    }
    return std::unexpected(CoreError::invalid("no rootfile in container.xml"));
}

CoreResult<Metadata> parse_opf_metadata(std::string_view opf) {
    struct Current {
        std::string local;
        ElementAttributes attributes;
    };
    Metadata metadata;
    bool in_metadata = false;
    // The element whose text is being read. A start tag replaces it and any end tag clears it, so
    // in "<title>A<b>B</b>C</title>" the title gets "A", "B" belongs to b, and "C" is dropped.
    std::optional<Current> current;
    std::vector<CreatorEntry> creators;
    std::vector<Refinement> refinements;
    std::vector<CollectionEntry> collections;
    std::optional<std::string> calibre_series;
    std::optional<double> calibre_index;
    std::size_t metadata_elements = 0;

    xml::Reader reader(opf);
    while (true) {
        const auto next = reader.next();
        if (!next) return std::unexpected(xml_fault(next.error()));
        if (!*next) break;
        const auto& event = **next;
        // Elements of metadata beyond the cap are not looked at (their text neither).
        const bool beyond_cap = in_metadata && event.is_tag_open() && ++metadata_elements > kMaxMetadataElements;
        switch (event.kind) {
            case xml::EventKind::Start:
                if (beyond_cap) {
                    // Clearing the element makes the text that follows belong to nothing;
                    // otherwise it would be credited to the last element read before the cap.
                    current.reset();
                    break;
                }
                if (event.local() == "metadata") in_metadata = true;
                current = Current{std::string(event.local()), read_element_attributes(event)};
                break;
            case xml::EventKind::End:
                if (event.local() == "metadata") in_metadata = false;
                current.reset();
                break;
            case xml::EventKind::Empty: {
                // An element without content matters only as a meta that carries its value in
                // attributes. It leaves current alone, since no end tag will follow it.
                if (!in_metadata || beyond_cap || event.local() != "meta") break;
                const auto attributes = read_element_attributes(event);
                if (attributes.name == "calibre:series") {
                    if (attributes.content && !trim_white_space(*attributes.content).empty()) {
                        calibre_series = attributes.content;
                    } else {
                        // The last calibre:series decides, so a blank one withdraws an earlier
                        // name and lets the collections be considered again.
                        calibre_series.reset();
                    }
                } else if (attributes.name == "calibre:series_index") {
                    calibre_index = attributes.content ? read_package_number(trim_white_space(*attributes.content))
                                                       : std::nullopt;
                }
                break;
            }
            case xml::EventKind::Text: {
                if (!in_metadata) break;
                const auto decoded = xml::decode_references(event.content);
                // Decoding comes before the check for a current element, so a bad reference
                // anywhere in the metadata text fails the whole parse.
                if (!decoded) return std::unexpected(xml_fault(decoded.error()));
                const std::string text(trim_white_space(*decoded));
                if (text.empty() || !current) break;
                const auto& name = current->local;
                const auto& attributes = current->attributes;
                if (name == "title") {
                    // Repeated elements are treated differently: the first title and the first
                    // date that normalize_date can use are kept, the last language, publisher and
                    // description replace earlier ones, and creators, subjects and identifiers
                    // accumulate.
                    if (metadata.title.empty()) metadata.title = text;
                } else if (name == "creator") {
                    creators.push_back({text, attributes.id, attributes.role});
                } else if (name == "subject") {
                    metadata.tags.push_back(text);
                } else if (name == "identifier") {
                    metadata.identifiers.push_back(text);
                } else if (name == "language") {
                    metadata.language = text;
                } else if (name == "publisher") {
                    metadata.publisher = text;
                } else if (name == "description") {
                    metadata.description = text;
                } else if (name == "date") {
                    if (!metadata.published) metadata.published = normalize_date(text);
                } else if (name == "meta") {
                    // refines is tested first, so a belongs-to-collection that itself refines
                    // something is stored as a refinement and never becomes a candidate for the
                    // series.
                    if (attributes.refines) {
                        refinements.push_back({std::string(without_leading_hashes(*attributes.refines)),
                                               attributes.property.value_or(""), text});
                    } else if (attributes.property == "belongs-to-collection") {
                        collections.push_back({attributes.id.value_or(""), text});
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    // Built only now that refinements has stopped growing, because the index holds pointers to its
    // elements.
    const RefinementIndex index(refinements);
    metadata.authors = choose_authors(std::move(creators), index);
    choose_series(metadata, calibre_series, calibre_index, collections, index);
    return metadata;
}

CoreResult<Metadata> read_epub_metadata(const std::filesystem::path& path) {
    const auto archive = ZipArchive::open(path);
    if (!archive) return std::unexpected(archive.error());
    const auto opf_path = read_opf_path(*archive);
    if (!opf_path) return std::unexpected(opf_path.error());
    const auto opf = archive->read_text(*opf_path);
    if (!opf) return std::unexpected(opf.error());
    return parse_opf_metadata(*opf);
}

// With the package at "OEBPS/content.opf", the href "../images/my%20cover.jpg" gives
// "images/my%20cover.jpg" as normalized and "images/my cover.jpg" as decoded. A package at the
// archive's root contributes no folder.
ResolvedHref resolve_opf_href(std::string_view opf_path, std::string_view href) {
    const auto slash = opf_path.rfind('/');
    std::string joined(slash == std::string_view::npos ? std::string_view{} : opf_path.substr(0, slash + 1));
    joined += href;
    // The segments are views into joined, which must stay unchanged until the result has been put
    // together.
    std::vector<std::string_view> kept;
    std::string_view rest = joined;
    while (true) {
        const auto cut = rest.find('/');
        const auto segment = rest.substr(0, cut);
        if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so the path stops at the archive's
            // root. Empty segments from doubled or leading slashes vanish in the same way.
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    ResolvedHref result;
    for (const auto segment : kept) {
        if (!result.normalized.empty()) result.normalized += '/';
        result.normalized += segment;
    }
    result.decoded = percent_decoded(result.normalized);
    return result;
}

CoreResult<std::optional<std::string>> find_epub_cover(const ZipArchive& archive, std::string_view opf,
                                                      std::string_view opf_path) {
    std::optional<std::string> cover_id;
    std::vector<ManifestItem> items;
    xml::Reader reader(opf);
    while (true) {
        const auto next = reader.next();
        if (!next) return std::unexpected(xml_fault(next.error()));
        if (!*next) break;
        const auto& event = **next;
        if (!event.is_tag_open()) continue;
        if (event.local() == "meta") {
            const auto name = plain_attribute(event, "name");
            auto content = plain_attribute(event, "content");
            // The last cover meta with content wins. Since cover_id is never empty, it cannot
            // match an item that lacks an id.
            if (name == "cover" && content && !content->empty()) cover_id = std::move(content);
        } else if (event.local() == "item") {
            items.push_back({plain_attribute(event, "id").value_or(""), plain_attribute(event, "href").value_or(""),
                             plain_attribute(event, "properties").value_or("")});
        }
    }
    const ManifestItem* chosen = nullptr;
    for (const auto& item : items) {
        const auto words = split_white_space(item.properties);
        // Properties are compared word by word, so "svg cover-image" matches but "cover-image-old"
        // does not. The first such item takes precedence over the cover meta, wherever either
        // stands.
        if (std::find(words.begin(), words.end(), "cover-image") != words.end()) {
            chosen = &item;
            break;
        }
    }
    if (!chosen && cover_id) {
        for (const auto& item : items) {
            if (item.id == *cover_id) {
                chosen = &item;
                break;
            }
        }
    }
    if (!chosen) return std::optional<std::string>{};
    auto resolved = resolve_opf_href(opf_path, chosen->href);
    // The undecoded name is tried first because an entry may really have "%20" in its name.
    if (archive.find(resolved.normalized)) return std::optional<std::string>{std::move(resolved.normalized)};
    if (archive.find(resolved.decoded)) return std::optional<std::string>{std::move(resolved.decoded)};
    return std::unexpected(CoreError::invalid("cover '" + chosen->href + "' is declared but missing from the EPUB"));
}

}  // namespace lekta
