#include "core/books/opf_edit.hpp"

#include "core/base/unicode.hpp"
#include "core/books/xml_pull.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_set>

namespace lekta {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDcNamespaceName = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kOpfNamespaceName = "http://www.idpf.org/2007/opf";

// A document that declares a prefix itself needs no declaration on new elements. Only the
// exact attribute names and namespace names count.
void apply_namespace_rule(OpfEdit& edit, const xml::Event& tag) {
    for (const auto& attribute : xml::read_attributes(tag)) {
        if (!attribute) continue;
        if (attribute->name == "xmlns:dc" && attribute->raw_value == kDcNamespaceName)
            edit.dc_namespace.clear();
        if (attribute->name == "xmlns:opf" && attribute->raw_value == kOpfNamespaceName)
            edit.opf_namespace.clear();
    }
}

bool declares_version_3(const xml::Event& tag) {
    const auto attributes = xml::read_attributes(tag);
    return std::any_of(attributes.begin(), attributes.end(),
                       [](const xml::AttributeResult& attribute) {
                           return attribute && attribute->name == "version" &&
                                  attribute->raw_value.starts_with("3");
                       });
}

std::string exact_attribute(const xml::Event& tag, std::string_view name) {
    for (const auto& attribute : xml::read_attributes(tag)) {
        if (attribute && attribute->name == name) return attribute_text(attribute->raw_value);
    }
    return {};
}

ItemTag item_tag(std::string_view text, const xml::Event& tag) {
    ItemTag item;
    item.href = exact_attribute(tag, "href");
    item.media_type = exact_attribute(tag, "media-type");
    item.self_closing = tag.kind == xml::EventKind::Empty;
    item.start = tag.start;
    item.end = tag.end;
    const std::size_t closing = item.self_closing ? 2 : 1;
    item.tag = lossy_utf8(text.substr(tag.start + 1, tag.end - tag.start - 1 - closing));
    return item;
}

bool is_wrapper(std::string_view local) { return local == "x-metadata" || local == "dc-metadata"; }

}  // namespace

std::string_view without_byte_order_marks(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

CoreResult<OpfEdit> scan_opf(std::string text) {
    OpfEdit edit;
    edit.text = std::move(text);
    bool in_metadata = false;
    std::size_t depth = 0;
    std::size_t metadata_elements = 0;

    xml::Reader reader(edit.text);
    while (true) {
        const auto next = reader.next();
        if (!next) return std::unexpected(CoreError::xml(next.error().message));
        if (!*next) break;
        const auto& event = **next;
        const auto local = event.local();
        switch (event.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty:
                if (in_metadata && ++metadata_elements > kMaxMetadataElements)
                    return std::unexpected(CoreError::invalid(std::string(kUnusualFormText)));
                if (!in_metadata) {
                    if (local == "item") {
                        edit.item_tags.push_back(item_tag(edit.text, event));
                    } else if (local == "package") {
                        apply_namespace_rule(edit, event);
                        edit.epub3 = declares_version_3(event);
                    } else if (local == "metadata" && event.kind == xml::EventKind::Start) {
                        apply_namespace_rule(edit, event);
                        edit.metadata_prefix =
                            std::string(event.name.substr(0, event.name.size() - 8));
                        in_metadata = true;
                    }
                } else if (depth == 0 && is_wrapper(local)) {
                    // A wrapper is transparent: its children count as children of metadata.
                    // Only at the top: inside a child it is ordinary content, so that the
                    // depth still pairs each end tag with its start tag.
                    apply_namespace_rule(edit, event);
                } else if (depth > 0) {
                    if (event.kind == xml::EventKind::Start) ++depth;
                } else {
                    MetadataChild child;
                    child.name = std::string(local);
                    child.attributes = read_element_attributes(event);
                    child.start = event.start;
                    child.end = event.end;
                    edit.children.push_back(std::move(child));
                    if (event.kind == xml::EventKind::Start) depth = 1;
                }
                break;
            case xml::EventKind::End:
                if (depth == 0) {
                    if (local == "metadata") {
                        edit.metadata_end = event.start;
                        in_metadata = false;
                    } else if (local == "manifest") {
                        edit.manifest_end = event.start;
                    }
                } else if (--depth == 0) {
                    edit.children.back().end = event.end;
                }
                break;
            case xml::EventKind::Text:
                if (depth > 0) {
                    auto decoded = xml::decode_references(event.content);
                    if (!decoded) return std::unexpected(CoreError::xml(decoded.error().message));
                    edit.children.back().text += *decoded;
                }
                break;
            default:
                break;
        }
    }
    if (edit.metadata_end == 0)
        return std::unexpected(CoreError::invalid(std::string(kNoMetadataText)));
    for (auto& child : edit.children) child.text = std::string(trim_white_space(child.text));
    return edit;
}

CoreResult<std::string> apply_splices(const OpfEdit& edit) {
    std::vector<Splice> splices = edit.splices;
    for (const auto& child : edit.children) {
        switch (child.replacement.kind) {
            case Replacement::Kind::keep:
                break;
            case Replacement::Kind::replace:
                splices.push_back({child.start, child.end, child.replacement.text});
                break;
            case Replacement::Kind::remove: {
                // The line break and indentation before a removed element go with it.
                const auto before =
                    trim_white_space_end(std::string_view(edit.text).substr(0, child.start));
                splices.push_back({before.size(), child.end, {}});
                break;
            }
        }
    }
    if (!edit.additions.empty()) {
        std::string inserted = "  ";
        for (std::size_t i = 0; i < edit.additions.size(); ++i) {
            if (i > 0) inserted += "\n    ";
            inserted += edit.additions[i];
        }
        inserted += "\n  ";
        splices.push_back({edit.metadata_end, edit.metadata_end, std::move(inserted)});
    }
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });

    std::string out;
    out.reserve(edit.text.size() + 1024);
    std::size_t cursor = 0;
    for (const auto& splice : splices) {
        if (splice.start < cursor || splice.end < splice.start || splice.end > edit.text.size()) {
            return std::unexpected(CoreError::invalid(std::string(kUnusualFormText)));
        }
        out.append(edit.text, cursor, splice.start - cursor);
        out += splice.text;
        cursor = splice.end;
    }
    out.append(edit.text, cursor);
    return out;
}

std::string fresh_id(std::string_view text, std::string_view base) {
    // One pass over the text collects the numbers whose ids stand in quotes: the base alone
    // counts as 1, base-N as N (N written as the id would write it, without leading zeros).
    std::unordered_set<std::uint64_t> taken;
    if (!base.empty()) {
        for (auto at = text.find(base); at != std::string_view::npos; at = text.find(base, at + 1)) {
            if (at == 0) continue;
            const char quote = text[at - 1];
            if (quote != '"' && quote != '\'') continue;
            const auto rest = text.substr(at + base.size());
            if (rest.starts_with(quote)) {
                taken.insert(1);
            } else if (rest.size() > 2 && rest[0] == '-' && rest[1] >= '1' && rest[1] <= '9') {
                std::size_t end = 1;
                while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
                if (end < rest.size() && rest[end] == quote && end - 1 <= 19) {
                    std::uint64_t number = 0;
                    const auto digits = rest.substr(1, end - 1);
                    const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
                    if (ec == std::errc() && stop == digits.data() + digits.size() && number >= 2)
                        taken.insert(number);
                }
            }
        }
    }
    if (!taken.contains(1)) return std::string(base);
    std::uint64_t number = 2;
    while (taken.contains(number)) ++number;
    return std::string(base) + "-" + std::to_string(number);
}

void place_children(OpfEdit& edit, const std::vector<std::size_t>& indices,
                    const std::vector<std::string>& texts) {
    for (const auto index : indices) edit.children[index].replacement = Replacement::remove();
    if (indices.empty()) {
        edit.additions.insert(edit.additions.end(), texts.begin(), texts.end());
        return;
    }
    if (texts.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += "\n    ";
        joined += texts[i];
    }
    edit.children[indices.front()].replacement = Replacement::replace(std::move(joined));
}

std::string_view refined_id(std::string_view refines) {
    while (!refines.empty() && refines.front() == '#') refines.remove_prefix(1);
    return refines;
}

void drop_refinements(OpfEdit& edit, const std::vector<std::size_t>& indices) {
    std::unordered_set<std::string_view> ids;
    for (const auto index : indices) {
        if (const auto& id = edit.children[index].attributes.id) ids.insert(*id);
    }
    if (ids.empty()) return;
    for (auto& child : edit.children) {
        const auto& refines = child.attributes.refines;
        if (refines && ids.contains(refined_id(*refines))) child.replacement = Replacement::remove();
    }
}

void replace_children(OpfEdit& edit, const std::vector<std::size_t>& indices,
                      const std::vector<std::string>& texts) {
    place_children(edit, indices, texts);
    drop_refinements(edit, indices);
}

RefinementLookup::RefinementLookup(const std::vector<MetadataChild>& children) : children_(children) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& refines = children[i].attributes.refines;
        if (refines) by_target_[std::string(refined_id(*refines))].push_back(i);
    }
}

std::optional<std::string> RefinementLookup::value(std::size_t index, std::string_view property) const {
    const auto& id = children_[index].attributes.id;
    if (!id) return std::nullopt;
    const auto found = by_target_.find(*id);
    if (found == by_target_.end()) return std::nullopt;
    for (const auto child : found->second) {
        if (children_[child].attributes.property == property) return children_[child].text;
    }
    return std::nullopt;
}

std::optional<std::string> refinement_value(const std::vector<MetadataChild>& children,
                                            std::size_t index, std::string_view property) {
    return RefinementLookup(children).value(index, property);
}

}  // namespace lekta
