/*
 * Writes a manifest as indented JSON in a fixed member order, using the names that the manifest
 * reader looks for. The writer works as a stream: every key must be followed by one value, and
 * every begin needs its end, so the order of calls is the structure of the text. A change of a
 * name here needs the same change in the reader.
 */
#include "core/backup/backup_manifest.hpp"
#include "core/base/json_writer.hpp"

namespace lekta {

namespace {

void write_book(JsonWriter& out, const SavedBook& book) {
    out.begin_object();
    out.key("uuid").string(book.uuid);
    out.key("added_at").string(book.added_at);
    out.key("metadata");
    // This call supplies the value for the key just written, so nothing may be written between the
    // two.
    write_metadata_json(out, book.metadata);
    out.key("starred").boolean(book.starred);
    out.key("status").string(book_status_name(book.status));
    out.key("rating");
    // Tests whether there is a rating, not its value: a rating of 0 is written as 0, and only a
    // missing one as `null`.
    if (book.rating) out.unsigned_integer(*book.rating);
    else out.null();
    out.key("position");
    // Without a position the member is still written, as `null`, which the reader takes as absent.
    if (book.position) {
        out.begin_object();
        out.key("chapter").string(book.position->chapter);
        out.key("offset").unsigned_integer(book.position->offset);
        out.key("progress").number(book.position->progress);
        out.end_object();
    } else {
        out.null();
    }
    out.key("cover").optional_string(book.cover);
    out.key("files").begin_array();
    for (const SavedFile& file : book.files) {
        out.begin_object();
        out.key("path").string(file.path);
        out.key("format").string(format_name(file.format));
        out.key("protection").string(protection_name(file.protection));
        out.key("size").unsigned_integer(file.size);
        out.key("sha256").string(file.sha256);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace

std::string manifest_to_pretty_json(const BackupManifest& manifest) {
    JsonWriter out(JsonWriter::Style::pretty);
    out.begin_object();
    // Taken from the manifest and not from a constant, so the caller must have set it; the reader
    // refuses 0.
    out.key("lekta_backup").unsigned_integer(manifest.lekta_backup);
    out.key("app").string(manifest.app);
    out.key("created").string(manifest.created);
    out.key("books").begin_array();
    for (const SavedBook& book : manifest.books) write_book(out, book);
    out.end_array();
    out.key("collections").begin_array();
    for (const SavedCollection& collection : manifest.collections) {
        out.begin_object();
        out.key("name").string(collection.name);
        out.key("books").string_array(collection.books);
        out.end_object();
    }
    out.end_array();
    out.key("series").begin_array();
    for (const SeriesMark& mark : manifest.series) {
        out.begin_object();
        out.key("name").string(mark.name);
        out.key("starred").boolean(mark.starred);
        out.key("status").string(book_status_name(mark.status));
        out.end_object();
    }
    out.end_array();
    // Written as it stands, whatever its shape.
    out.key("settings").json(manifest.settings);
    out.end_object();
    return out.take();
}

}  // namespace lekta
