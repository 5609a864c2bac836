#pragma once

// The JSON form in which the page receives books: one compact record per book with every
// member present in a fixed order, written straight into the answer buffer. Beside it, the
// strict reading of a reading status inside a JSON argument.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"
#include "core/db/records.hpp"

namespace lekta::app {

// {"id","uuid","metadata","added_at","starred","status","rating","cover_path","position",
//  "files","elsewhere"}; files as {"id","format","protection","path","size","sha256"},
// account files as {"sha256","format","protection","size","ready"}.
void serialize_book_record(JsonWriter& out, const Book& book);
// One record in a new buffer.
std::string book_to_json(const Book& book);
// The records as one JSON array, in the given order.
std::string book_list_json(std::span<const Book* const> books);
std::string book_list_json(std::span<const Book> books);

// {"title","authors","language","publisher","description","identifiers","series",
//  "series_index","tags","published"}, absent values as null.
void serialize_metadata(JsonWriter& out, const Metadata& metadata);
// The member "status" with the status text.
void serialize_book_status(JsonWriter& out, BookStatus status);
// A floating-point number in the answers' number form; none as null.
void write_answer_number(JsonWriter& out, std::optional<double> value);

// The strict reading of a status member's value: one of the four status texts exactly, or an
// object whose single member is named by one of them and holds null. The error is the reason
// for the argument error.
std::expected<BookStatus, std::string> deserialize_book_status(const JsonValue& value);

}  // namespace lekta::app
