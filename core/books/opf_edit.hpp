#pragma once

// The working record of one package-document edit. The document is scanned once; the
// children of `metadata` and the manifest's item tags are kept with their byte ranges.
// The metadata rewrite and the cover replacement then mark children for replacement or
// removal, collect new elements and add splices, and apply_splices assembles the new text.
// Whatever no splice touches keeps its bytes.

#include "core/books/epub.hpp"
#include "core/base/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lekta {

// The declarations that new elements carry until the document is known to declare the
// prefix itself.
inline constexpr std::string_view kDcNamespaceDeclaration =
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/")";
inline constexpr std::string_view kOpfNamespaceDeclaration =
    R"( xmlns:opf="http://www.idpf.org/2007/opf")";

inline constexpr std::string_view kNoMetadataText = "its package file has no metadata";
inline constexpr std::string_view kUnusualFormText = "its package file has an unusual form";

// What becomes of one child of `metadata`.
struct Replacement {
    enum class Kind { keep, replace, remove };
    Kind kind = Kind::keep;
    std::string text;  // the new markup, for replace

    static Replacement keep() { return {}; }
    static Replacement remove() { return {Kind::remove, {}}; }
    static Replacement replace(std::string text) { return {Kind::replace, std::move(text)}; }

    bool operator==(const Replacement&) const = default;
};

// One element directly inside `metadata` (or inside a transparent dc-metadata or
// x-metadata wrapper).
struct MetadataChild {
    std::string name;  // local name: title for dc:title, meta for opf:meta
    std::string text;  // all character data, nested elements included, decoded and trimmed
    ElementAttributes attributes;
    Replacement replacement;
    std::size_t start = 0;  // the '<' of its start tag
    std::size_t end = 0;    // just after the '>' of its end tag or empty-element tag
};

// One item tag of the manifest.
struct ItemTag {
    std::string href;        // the attribute named exactly href, as written
    std::string media_type;  // the attribute named exactly media-type, as written
    std::string tag;         // between '<' and '>' or "/>": the name and the attributes
    std::size_t start = 0;
    std::size_t end = 0;
    bool self_closing = false;
};

// The bytes from start up to end of the document are replaced by text; start == end inserts.
struct Splice {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;

    bool operator==(const Splice&) const = default;
};

struct OpfEdit {
    std::string metadata_prefix;  // "opf:" when metadata is written opf:metadata
    std::string dc_namespace{kDcNamespaceDeclaration};
    std::string opf_namespace{kOpfNamespaceDeclaration};
    std::vector<MetadataChild> children;
    std::vector<ItemTag> item_tags;
    std::vector<std::string> additions;  // new elements, inserted before the end of metadata
    std::vector<Splice> splices;
    std::string text;              // the package document; every offset refers to it
    std::size_t metadata_end = 0;  // the '<' of </metadata>; 0 while none was seen
    std::size_t manifest_end = 0;  // the '<' of </manifest>; 0 while none was seen
    bool epub3 = false;
};

// The text without its leading byte-order marks, however many there are.
std::string_view without_byte_order_marks(std::string_view text);

// Scans a package document into a fresh edit. Xml for a fault of the document, Invalid
// "its package file has no metadata" when no end tag of metadata was met, and Invalid "its
// package file has an unusual form" for more than kMaxMetadataElements elements inside
// metadata (an edit never touches some elements of a field and not the others).
CoreResult<OpfEdit> scan_opf(std::string text);

// The new document: the edit's splices, then one splice per replaced or removed child,
// then the additions inserted before </metadata>, applied in order of position. Invalid
// "its package file has an unusual form" for splices that overlap or leave the text.
CoreResult<std::string> apply_splices(const OpfEdit& edit);

// The base, or base-2, base-3, ..., the first that the text holds neither in double nor in
// single quotes.
std::string fresh_id(std::string_view text, std::string_view base);

// Every indexed child is removed; the first of them, when there are texts, is replaced by
// the texts joined by a line feed and four spaces. Without indices the texts become
// additions.
void place_children(OpfEdit& edit, const std::vector<std::size_t>& indices,
                    const std::vector<std::string>& texts);

// Removes every child that refines (refines="#id") one of the indexed children.
void drop_refinements(OpfEdit& edit, const std::vector<std::size_t>& indices);

// place_children, then drop_refinements with the same indices.
void replace_children(OpfEdit& edit, const std::vector<std::size_t>& indices,
                      const std::vector<std::string>& texts);

// The text of the first child that refines the indexed child with exactly this property;
// nothing when the indexed child has no id or nothing refines it so.
std::optional<std::string> refinement_value(const std::vector<MetadataChild>& children,
                                            std::size_t index, std::string_view property);

// refinement_value for many look-ups over children that do not change meanwhile: the
// refining children are indexed by the id they refine once.
class RefinementLookup {
public:
    explicit RefinementLookup(const std::vector<MetadataChild>& children);
    std::optional<std::string> value(std::size_t index, std::string_view property) const;

private:
    const std::vector<MetadataChild>& children_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_target_;
};

// A refines value without its leading '#' characters.
std::string_view refined_id(std::string_view refines);

}  // namespace lekta
