#pragma once

// What calibre's catalogue adds to a book's metadata: it replaces the values of a book that the
// import created (whose metadata came from its first file) and fills only the empty fields of
// a book that was already in the library.

#include "core/calibre/calibre_reader.hpp"
#include "core/db/records.hpp"

namespace lekta {

MetadataPatch merge_calibre_metadata(const CalibreBook& calibre, const Book& book, bool created);

// True when the patch sets any field.
bool patch_changes_anything(const MetadataPatch& patch);

}  // namespace lekta
