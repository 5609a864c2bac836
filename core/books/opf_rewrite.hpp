#pragma once

// Carrying the library's metadata into a package document. A field is touched only when its
// normalised value differs from what the document says; a changed field is written where its
// first element stands and its other elements go; untouched elements keep their bytes.

#include "core/base/error.hpp"
#include "core/books/opf_edit.hpp"
#include "core/db/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lekta {

// Marks the children of the edit and collects new elements so that the document carries the
// metadata. Invalid when the new or the document's metadata fails normalisation, Xml when
// the document cannot be read.
CoreResult<void> write_opf_metadata(OpfEdit& edit, const Metadata& metadata);

// Replaces every child of this local name by one dc: element per value (no value: they go).
void rewrite_dc_field(OpfEdit& edit, std::string_view name, const std::vector<std::string>& values);

// The five characters that markup reserves (& < > ' ") as references; nothing else changes.
std::string escape_markup(std::string_view text);

// Text for XML content and attribute values: control characters other than tab and line
// feed are dropped, and & < > ' " become references.
std::string escape_text(std::string_view text);

// A language tag in lower case with "-" between subtags, three-letter codes of common
// languages made two-letter; nothing when the text is not a plausible tag.
std::optional<std::string> normalize_language(std::string_view text);

// The key under which two identifiers count as the same: lower-cased, without "urn:", and
// an ISBN without blanks and hyphens.
std::string identifier_key(std::string_view text);

// The text without spaces and hyphen-minus characters.
std::string compact_identifier(std::string_view text);

// A series position in its shortest decimal form, never with an exponent: 3, 2.5, -0.
std::string position_text(double position);

}  // namespace lekta
