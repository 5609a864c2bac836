#pragma once

// Reading an EPUB's package: where the container says the package document is, the
// book's metadata from that document, and which entry holds the cover image. Elements
// are recognised by local name wherever they stand; any fault of the XML fails with Xml.

#include "core/base/error.hpp"
#include "core/db/records.hpp"
#include "core/books/xml_pull.hpp"
#include "core/books/zip.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lekta {

inline constexpr std::string_view kContainerEntry = "META-INF/container.xml";

// The most elements inside a package document's metadata that are read. Reading ignores
// those beyond it; an edit of the document refuses it as an unusual form.
inline constexpr std::size_t kMaxMetadataElements = 10000;

// The attributes of one package-document element that the metadata readers look at, by
// local name (opf:role is role), references decoded (a value whose references cannot be
// decoded is taken as written). When two attributes share a local name, the later counts.
struct ElementAttributes {
    std::optional<std::string> id;
    std::optional<std::string> role;
    std::optional<std::string> name;
    std::optional<std::string> content;
    std::optional<std::string> property;
    std::optional<std::string> refines;
};

ElementAttributes read_element_attributes(const xml::Event& tag);

// An attribute value as written, with invalid UTF-8 replaced by U+FFFD.
std::string attribute_text(std::string_view raw_value);

// The Metadata of the EPUB at this path. Io, Zip, Xml or Invalid.
CoreResult<Metadata> read_epub_metadata(const std::filesystem::path& path);

// The package document's path as the first rootfile's full-path writes it (not decoded,
// not normalised). Invalid "no rootfile in container.xml" when there is none.
CoreResult<std::string> read_opf_path(const ZipArchive& archive);

// The Metadata a package document describes, from the first kMaxMetadataElements elements
// inside metadata. Fails only with Xml. Linear in the document's length.
CoreResult<Metadata> parse_opf_metadata(std::string_view opf);

// The name of the entry that holds the cover image; nothing when the book declares no
// cover. Invalid "cover '{}' is declared but missing from the EPUB" when the declared
// file is not in the archive.
CoreResult<std::optional<std::string>> find_epub_cover(const ZipArchive& archive, std::string_view opf,
                                                      std::string_view opf_path);

struct ResolvedHref {
    std::string normalized;  // joined to the package document's folder, ".." and "." applied
    std::string decoded;     // the same with %XX escapes decoded
};

// Where an href of the package document points inside the archive.
ResolvedHref resolve_opf_href(std::string_view opf_path, std::string_view href);

// The number rule of package documents: a plain decimal number, read whole, finite and
// not negative.
std::optional<double> read_package_number(std::string_view text);

}  // namespace lekta
