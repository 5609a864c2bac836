/*
 * Plans a cover change by recording splices and child replacements in an OpfEdit and returning the
 * image with the entry that should receive it. replace_epub_cover first compares the image with
 * the present cover, then either reuses that cover's entry or falls back to add_cover, which
 * declares a new one. The checks that can fail come before the first change to the edit, and new
 * steps must keep that order so that a failure leaves it untouched.
 */
#include "core/books/epub_cover.hpp"

#include "core/books/epub.hpp"
#include "core/books/opf_rewrite.hpp"
#include "core/base/replacing_file.hpp"
#include "core/books/xml_pull.hpp"

#include <algorithm>

namespace lekta {

namespace {

constexpr std::string_view kCoverIdBase = "lekta-cover";
constexpr std::string_view kDrawingMediaType = "image/svg+xml";
constexpr std::string_view kImagePrefix = "image/";

// The item's tag with a new media type as its last attribute. Every value is written
// between double quotes; a double quote inside a value that was single-quoted becomes
// &quot; so that the tag stays well-formed.
std::string tag_with_media_type(const ItemTag& item, std::string_view media_type) {
    // The tag's text is split at the first white space into name and attributes, rebuilding the
    // event that read_attributes expects.
    std::string_view tag = item.tag;
    std::size_t name_end = 0;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '\t' &&
           tag[name_end] != '\n' && tag[name_end] != '\r') {
        ++name_end;
    }
    xml::Event event{xml::EventKind::Start, 0, 0, tag.substr(0, name_end), tag.substr(name_end)};
    std::string out = "<";
    out += event.name;
    for (const auto& attribute : xml::read_attributes(event)) {
        // The old media-type is left out because the new one is appended below, and a repeated
        // attribute would be malformed XML.
        if (!attribute || attribute->name == "media-type") continue;
        out += ' ';
        out += attribute->name;
        out += "=\"";
        // Raw values already hold their references, so they are copied without escaping; escaping
        // again would turn "&amp;" into "&amp;amp;".
        for (const char c : attribute->raw_value) {
            if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
        out += '"';
    }
    out += " media-type=\"";
    out += escape_text(media_type);
    out += '"';
    out += item.self_closing ? "/>" : ">";
    return out;
}

// Compares both spellings that find_epub_cover may return, so a cover found through its decoded
// name is matched too. The pointer leads into edit.item_tags and lasts only while that vector is
// unchanged.
const ItemTag* manifest_item_of(const OpfEdit& edit, std::string_view opf_path,
                                std::string_view entry) {
    for (const auto& item : edit.item_tags) {
        const auto resolved = resolve_opf_href(opf_path, item.href);
        if (resolved.normalized == entry || resolved.decoded == entry) return &item;
    }
    return nullptr;
}

CoreResult<CoverEdit> add_cover(OpfEdit& edit, const ZipArchive& archive, std::string_view opf_path,
                                const ImageFormat& format, std::string bytes) {
    // Zero stands for a package without a manifest. This is the only failure here and comes before
    // any change to the edit.
    if (edit.manifest_end == 0)
        return std::unexpected(CoreError::invalid(std::string(kNoManifestText)));
    // Collects the positions of all existing cover metas, so that the single new one takes their
    // place and no older declaration competes with it.
    std::vector<std::size_t> declarations;
    for (std::size_t i = 0; i < edit.children.size(); ++i) {
        const auto& child = edit.children[i];
        if (child.name == "meta" && child.attributes.name == "cover") declarations.push_back(i);
    }
    const auto id = fresh_id(edit.text, kCoverIdBase);
    const auto& prefix = edit.metadata_prefix;
    replace_children(edit, declarations,
                     {"<" + prefix + "meta name=\"cover\" content=\"" + id + "\"/>"});

    const auto slash = opf_path.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view{}
                                                             : opf_path.substr(0, slash + 1));
    const std::string extension(format.extension);
    std::string href = id + "." + extension;
    // The href is relative to the package's folder while archive names are not, hence the folder
    // in the lookup. If id is "lekta-cover" and "lekta-cover.jpg" is taken, "lekta-cover-2.jpg" is
    // tried next.
    for (unsigned number = 2; archive.find(folder + href); ++number) {
        href = id + "-" + std::to_string(number) + "." + extension;
    }
    std::string item = "<" + prefix + "item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" +
                       std::string(format.media_type) + "\"" +
                       (edit.epub3 ? " properties=\"cover-image\"" : "") + "/>\n";
    // Equal start and end make this splice a pure insertion at manifest_end.
    edit.splices.push_back({edit.manifest_end, edit.manifest_end, std::move(item)});
    return CoverEdit{folder + href, std::move(bytes)};
}

}  // namespace

// The returned views refer to string literals, so they stay valid after the image bytes have been
// moved away.
std::optional<ImageFormat> recognize_cover_image(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF")) return ImageFormat{"image/jpeg", "jpg"};
    // These four characters begin both GIF87a and GIF89a.
    if (bytes.starts_with("GIF8")) return ImageFormat{"image/gif", "gif"};
    if (bytes.starts_with("\x89PNG")) return ImageFormat{"image/png", "png"};
    return std::nullopt;
}

CoreResult<std::optional<CoverEdit>> replace_epub_cover(OpfEdit& edit, const ZipArchive& archive,
                                                        std::string_view opf_path,
                                                        const std::filesystem::path& cover_file) {
    auto bytes = read_file_bytes(cover_file);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const auto current = find_epub_cover(archive, edit.text, opf_path);
    if (!current) return std::unexpected(current.error());
    if (*current) {
        const auto index = archive.find(**current);
        if (!index) return std::unexpected(CoreError::zip(std::string(kEntryNotFound)));
        // One byte more than the new image is enough to tell whether the two are equal.
        const auto old_bytes = archive.read(*index, bytes->size() + 1);
        if (!old_bytes) return std::unexpected(old_bytes.error());
        // Equality is settled before the format is examined, so choosing the image the book
        // already has succeeds without an edit, whatever its format.
        if (*old_bytes == *bytes) return std::optional<CoverEdit>{};
    }
    const auto format = recognize_cover_image(*bytes);
    if (!format) return std::unexpected(CoreError::invalid(std::string(kCoverFormatText)));

    if (*current) {
        if (const ItemTag* item = manifest_item_of(edit, opf_path, **current)) {
            // This test has to precede the prefix test below, because the drawing type also begins
            // with "image/".
            if (item->media_type == kDrawingMediaType) {
                return std::unexpected(CoreError::invalid(std::string(kCoverDrawingText)));
            }
            if (item->media_type.starts_with(kImagePrefix)) {
                // The entry keeps its name even if the extension no longer fits: a PNG may end up
                // in "cover.jpg", declared as image/png. Other references to that entry therefore
                // still find it. The comparison is exact, so a declared "image/jpg" is rewritten
                // to "image/jpeg".
                if (item->media_type != format->media_type) {
                    edit.splices.push_back(
                        {item->start, item->end, tag_with_media_type(*item, format->media_type)});
                }
                return std::optional<CoverEdit>{CoverEdit{**current, std::move(*bytes)}};
            }
        }
    }
    // Reached when the book declares no cover, or when the declared one has no manifest item with
    // an image type, for example an XHTML page.
    auto added = add_cover(edit, archive, opf_path, *format, std::move(*bytes));
    if (!added) return std::unexpected(std::move(added.error()));
    return std::optional<CoverEdit>{std::move(*added)};
}

}  // namespace lekta
