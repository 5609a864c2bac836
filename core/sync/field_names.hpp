#pragma once

// The field vocabulary of journal items. Every device reads and writes fields by these names.
//
// "book" items (keyed by the book's uuid):
//   title, language, publisher, description, published   text or null (from the metadata)
//   authors, identifiers, tags                            array of texts or null
//   series                                                [name, index] or null
//   added_at (text), starred (bool), status (text), rating (integer or null),
//   position (the reading position object or null), cover ({"ext","sha"} or null)
//   f:<sha256>   {"ext","format","protection","size"}: a file of the book
//   u:<sha256>   true once that file or cover is in the account
//   deleted (bool), into (the key of the item it was merged into)
// "collection" items (keyed by the collection's uuid):
//   name (text), m:<book uuid> (true while a member), deleted (true), into (key)
// "series" items (keyed by the lower-case series name):
//   name (text as marked), starred (bool), status (text)

#include <string_view>

namespace lekta {

inline constexpr std::string_view kFieldInto = "into";
inline constexpr std::string_view kFieldDeleted = "deleted";
inline constexpr std::string_view kFieldTitle = "title";
inline constexpr std::string_view kFieldName = "name";
inline constexpr std::string_view kFieldCover = "cover";
inline constexpr std::string_view kFieldSeries = "series";
inline constexpr std::string_view kFieldAddedAt = "added_at";
inline constexpr std::string_view kFieldStarred = "starred";
inline constexpr std::string_view kFieldStatus = "status";
inline constexpr std::string_view kFieldRating = "rating";
inline constexpr std::string_view kFieldPosition = "position";

// A file of a book: "f:" and its SHA-256.
inline constexpr std::string_view kFilePrefix = "f:";
// A file or cover that is in the account: "u:" and its SHA-256.
inline constexpr std::string_view kUploadedPrefix = "u:";
// A member of a collection: "m:" and the book's uuid.
inline constexpr std::string_view kMemberPrefix = "m:";

// The metadata members that become book fields of the same name, value unchanged.
inline constexpr std::string_view kTextMetadataFields[] = {"title", "language", "publisher", "description",
                                                             "published"};
inline constexpr std::string_view kListMetadataFields[] = {"authors", "identifiers", "tags"};

}  // namespace lekta
