/*
 * Checks how record_local_changes carries the state of the library tables into the sync journal.
 * The tests change books, collections or series marks with plain SQL, call record with a stamp and
 * then compare the saved fields, their stamps and the items' changed flags. Successive recordings
 * in one test use rising stamps T, T + 1 and so on, so the stamp of a field tells which recording
 * wrote it. Digests, journal texts and dumps are checked with outside tools rather than with the
 * code under test.
 */
#include "core/sync/record_changes.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "core/base/file_names.hpp"
#include "fixture_books.hpp"
#include "library_fixture.hpp"
#include "sync_printers.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::import_fixture;
using testing::TestLibrary;

// Milliseconds since 1970, in January 2027. It lies between the 2024 and 2099 dates planted below,
// so one of them is in the past and the other in the future.
constexpr std::int64_t T = 1'800'000'000'000;

// Loads the journal, records the library at the stamp and saves it in one transaction; gives the
// store as the recording left it.
SyncStore record(TestLibrary& lib, std::int64_t stamp) {
    // The transaction opens before the journal is loaded, so loading, recording and saving work on
    // one state of the database. A failure throws before the commit is reached.
    auto transaction = Transaction::begin(lib.db());
    auto store = load_sync_items(lib.db(), lib.folder());
    if (!transaction || !store) throw std::runtime_error("cannot load the journal");
    if (auto recorded = record_local_changes(*store, lib.db(), stamp); !recorded) {
        throw std::runtime_error(recorded.error().message);
    }
    if (!save_sync_item(*store, lib.db()) || !transaction->commit()) throw std::runtime_error("cannot save");
    // The store sits inside the result object, so it isn't moved out on return by itself; the
    // explicit move avoids a copy.
    return std::move(*store);
}

// Reads the saved row and not the store in memory, so a check through it covers the saving too.
// The kind and key are pasted into the SQL text and must not contain a single quote.
SyncFields fields_of(TestLibrary& lib, const std::string& kind, const std::string& key) {
    return parse_sync_fields(lib.text_of("SELECT fields FROM sync_items WHERE kind = '" + kind + "' AND key = '" +
                                         key + "'"))
        .value();
}

// Gives the whole table as text, so comparing two dumps shows a change in any row or column.
std::string dump_journal(TestLibrary& lib) {
    return testing::run_sqlite3(lib.folder() / kDatabaseFileName, ".dump sync_items\n");
}

std::string sha256sum(const fs::path& file) {
    // The tool prints the digest as 64 hex digits, followed by the file name, which is cut off.
    return testing::run_tool("sha256sum " + testing::shell_quote(file.string())).substr(0, 64);
}

std::string stored_cover(TestLibrary& lib, std::int64_t id) {
    return lib.text_of("SELECT cover_path FROM books WHERE id = " + std::to_string(id));
}

TEST(RecordLocalChanges, FirstRecordingOfImportedBooks) {
    TestLibrary lib;
    const Book marsh = import_fixture(lib, "pandoc-epub3.epub");
    const Book dune = import_fixture(lib, "meta-dune.epub");
    const Book azw3 = import_fixture(lib, "calibre.azw3");
    const Book pdf = import_fixture(lib, "book.pdf");
    // The added_at date decides the stamp of a first recording. The 2024 date is used as it is,
    // the 2099 date lies after T and is held down to T, and a text that is no date gives 1000. The
    // azw3 book keeps the date its import gave it.
    lib.run("UPDATE books SET added_at = '2024-01-02 03:04:05' WHERE id = ?1", marsh.id);
    lib.run("UPDATE books SET added_at = '2099-01-01 00:00:00' WHERE id = ?1", dune.id);
    lib.run("UPDATE books SET added_at = 'some day' WHERE id = ?1", pdf.id);
    // Control characters and non-ASCII text travel in the row texts as they are.
    lib.run("UPDATE books SET metadata = json_set(metadata, '$.description', 'Zażółć' || char(1, 10, 9) || '日本')"
            " WHERE id = ?1",
            azw3.id);
    // SQLite gives whole seconds, while stamps are in milliseconds.
    const std::int64_t azw3_added = lib.integer_of("SELECT strftime('%s', added_at) * 1000 FROM books WHERE id = " +
                                                   std::to_string(azw3.id));

    const SyncStore store = record(lib, T);

    struct Expected {
        const Book& book;
        std::int64_t stamp;
    };
    // 2024-01-02 03:04:05 UTC is 1,704,164,645 seconds after 1970, times 1000.
    for (const auto& [book, stamp] : {Expected{marsh, 1'704'164'645'000}, Expected{dune, T},
                                      Expected{azw3, azw3_added}, Expected{pdf, 1000}}) {
        const SyncFields fields = fields_of(lib, "book", book.uuid);
        for (const auto& [name, field] : fields) EXPECT_EQ(field.stamp, stamp) << book.uuid << " " << name;
        // Nothing has been pushed yet, so all fields of the new item are dirty.
        EXPECT_EQ(store.items.at({"book", book.uuid}).dirty.size(), fields.size());
        EXPECT_EQ(fields.at("title").value, book.metadata.title);
        // One "f:" field per stored file.
        std::size_t file_fields = 0;
        for (const auto& [name, field] : fields) file_fields += name.starts_with("f:");
        EXPECT_EQ(file_fields, book.files.size());
        // The digest is part of the field name, so the value holds just what else is known about
        // the file.
        for (const BookFile& file : book.files) {
            EXPECT_EQ(fields.at("f:" + file.sha256).value,
                      (json{{"ext", extension_or_bin(file.path)},
                            {"format", format_name(file.format)},
                            {"protection", protection_name(file.protection)},
                            {"size", file.size}}));
        }
        // Empty values are left out of a new item.
        for (const char* empty : {"starred", "status", "rating", "position"}) {
            EXPECT_FALSE(fields.contains(empty)) << book.uuid << " " << empty;
        }
    }

    const SyncFields dune_fields = fields_of(lib, "book", dune.uuid);
    // The series is a pair of name and position, and the position is written as 2, not 2.0.
    EXPECT_EQ(sync_value_text(dune_fields.at("series").value), R"(["Dune",2])");
    EXPECT_EQ(dune_fields.at("tags").value, json::array({"Desert", "Ecology"}));
    EXPECT_EQ(dune_fields.at("language").value, *dune.metadata.language);
    const std::string cover_path = stored_cover(lib, dune.id);
    // The digest is worked out from the cover file on disk by the outside tool, so a wrong hash in
    // the recording would show.
    EXPECT_EQ(dune_fields.at("cover").value,
              (json{{"ext", "jpg"}, {"sha", sha256sum(lib.folder() / cover_path)}}));

    const SyncFields pdf_fields = fields_of(lib, "book", pdf.uuid);
    for (const char* empty : {"authors", "tags", "publisher", "series", "cover", "identifiers"}) {
        EXPECT_FALSE(pdf_fields.contains(empty)) << empty;
    }
    // The unreadable date is still recorded as the field's value, though it couldn't serve as a
    // stamp.
    EXPECT_EQ(pdf_fields.at("added_at").value, "some day");

    // Every row text is what Python writes for the same value, sorted and compact.
    const std::string rows = testing::run_sqlite3(lib.folder() / kDatabaseFileName,
                                                  "SELECT fields FROM sync_items UNION ALL SELECT dirty FROM sync_items;");
    // Reads one JSON text per line and writes it again in Python's sorted, compact form. It splits
    // at "\n" alone because splitlines() would also break at other separators that may stand
    // unescaped in a text. The [:-1] drops the empty piece after the last newline.
    const std::string script = R"(
import json, sys
for line in sys.stdin.buffer.read().decode("utf-8").split("\n")[:-1]:
    sys.stdout.buffer.write(json.dumps(json.loads(line), sort_keys=True, separators=(",", ":"),
                                       ensure_ascii=False).encode("utf-8") + b"\n")
)";
    EXPECT_EQ(testing::run_python(script, rows), rows);
    // Control characters are escaped while other non-ASCII text stays plain UTF-8. The escaped
    // newline also keeps the row on one line, which the script above relies on.
    EXPECT_NE(rows.find("Zażółć\\u0001\\n\\t日本"), std::string::npos);

    // A second recording of the unchanged library writes nothing at all.
    const std::string before = dump_journal(lib);
    // The later stamp would show up in the dump if a field were written again. The changed flags
    // and the dump are checked separately: the first covers the store in memory, the second the
    // saved table.
    const SyncStore again = record(lib, T + 5000);
    for (const auto& [id, item] : again.items) EXPECT_FALSE(item.changed) << id.second;
    EXPECT_EQ(dump_journal(lib), before);
}

TEST(RecordLocalChanges, LaterChangesOfABook) {
    TestLibrary lib;
    const Book book = import_fixture(lib, "meta-dune.epub");
    const std::string uuid = book.uuid;
    record(lib, T);

    // The position is stored with its keys out of order; the recorded text below has them sorted,
    // so key order alone makes no difference.
    lib.run("UPDATE books SET status = 'reading', starred = 1, rating = 4,"
            " position = '{\"progress\":0.5,\"offset\":3,\"chapter\":\"c\"}' WHERE id = ?1",
            book.id);
    record(lib, T + 1);
    SyncFields fields = fields_of(lib, "book", uuid);
    EXPECT_EQ(fields.at("status"), (SyncField{"reading", T + 1}));
    EXPECT_EQ(fields.at("starred"), (SyncField{true, T + 1}));
    EXPECT_EQ(sync_value_text(fields.at("rating").value), "4");
    EXPECT_EQ(sync_value_text(fields.at("position").value), R"({"chapter":"c","offset":3,"progress":0.5})");

    // A progress that differs below the sixth decimal is the same value.
    lib.run("UPDATE books SET position = '{\"chapter\":\"c\",\"offset\":3,\"progress\":0.5000001}' WHERE id = ?1",
            book.id);
    // 0.5000001 differs from the recorded 0.5 by one ten-millionth, which is rounded away, so the
    // item isn't marked as changed.
    const SyncStore unchanged = record(lib, T + 2);
    EXPECT_FALSE(unchanged.items.at({"book", uuid}).changed);

    // Back to empty values: recorded, since the item has the fields.
    lib.run("UPDATE books SET status = 'none', starred = 0, rating = NULL, position = NULL WHERE id = ?1", book.id);
    record(lib, T + 3);
    fields = fields_of(lib, "book", uuid);
    EXPECT_EQ(fields.at("status"), (SyncField{"none", T + 3}));
    EXPECT_EQ(fields.at("starred"), (SyncField{false, T + 3}));
    // An emptied rating becomes a null with a new stamp instead of losing its field. The same null
    // was left out of the first recording, when the item had no rating to replace.
    EXPECT_EQ(fields.at("rating"), (SyncField{nullptr, T + 3}));
    EXPECT_EQ(fields.at("position"), (SyncField{nullptr, T + 3}));

    // A stamp at the top of the range, as a server may send it, stays there on the next change.
    testing::run_sqlite3(lib.folder() / kDatabaseFileName,
                         "UPDATE sync_items SET fields = json_set(fields, '$.title[1]', 9223372036854775807);");
    // The recorded stamp is already the largest 64-bit number, so going one past it would
    // overflow.
    lib.run("UPDATE books SET metadata = json_set(metadata, '$.title', 'Children of Dune') WHERE id = ?1", book.id);
    record(lib, T + 4);
    // The new title is taken even though its stamp cannot rise any further.
    EXPECT_EQ(fields_of(lib, "book", uuid).at("title"),
              (SyncField{"Children of Dune", std::numeric_limits<std::int64_t>::max()}));
    // An older stamp is raised past the one it replaces.
    testing::run_sqlite3(lib.folder() / kDatabaseFileName,
                         "UPDATE sync_items SET fields = json_set(fields, '$.status[1]', " + std::to_string(T + 100) +
                             ");");
    lib.run("UPDATE books SET status = 'finished' WHERE id = ?1", book.id);
    record(lib, T + 5);
    // The recording runs at T + 5, but the status it replaces carries T + 100. The new stamp is
    // one past that, T + 101; with T + 5 the newer value would look older than the one it
    // replaces.
    EXPECT_EQ(fields_of(lib, "book", uuid).at("status").stamp, T + 101);
}

TEST(RecordLocalChanges, CoverRules) {
    TestLibrary lib;
    const Book source = import_fixture(lib, "pandoc-epub3.epub");
    const fs::path real_cover = lib.folder() / stored_cover(lib, source.id);
    const std::string real_sha = sha256sum(real_cover);
    // A name made of 64 lower-case hex digits counts as the file's digest, while the same digits
    // in upper case don't.
    const std::string lower(64, 'c');
    const std::string upper(64, 'C');
    auto plant = [&](const std::string& name) {
        fs::copy_file(real_cover, lib.folder() / "covers" / name, fs::copy_options::overwrite_existing);
    };
    plant("Cover.JPG");
    plant("plain");
    plant("cover.verylongext");
    plant(upper + ".jpg");
    // Lies beside the library folder, not in it, and carries the folder's name so that two test
    // libraries don't share the file.
    const fs::path outside = lib.folder().parent_path() / (lib.folder().filename().string() + "-outside.png");
    fs::copy_file(real_cover, outside, fs::copy_options::overwrite_existing);

    struct Case {
        std::string path;
        json cover;  // null: no "cover" field
    };
    // For a digest name the sha comes from the name itself, which is why those files need not
    // exist; other files are read and hashed. The extension is put in lower case, so PNG gives
    // png, and a missing one or one as long as "verylongext" becomes bin. A missing file gives no
    // field and no error.
    const std::vector<Case> cases{
        {"covers/" + lower + ".jpg", json{{"ext", "jpg"}, {"sha", lower}}},   // no file needed
        {"covers/" + lower + ".PNG", json{{"ext", "png"}, {"sha", lower}}},
        {"covers/" + lower, json{{"ext", "bin"}, {"sha", lower}}},
        {"covers/Cover.JPG", json{{"ext", "jpg"}, {"sha", real_sha}}},
        {"covers/plain", json{{"ext", "bin"}, {"sha", real_sha}}},
        {"covers/cover.verylongext", json{{"ext", "bin"}, {"sha", real_sha}}},
        {"covers/" + upper + ".jpg", json{{"ext", "jpg"}, {"sha", real_sha}}},  // hashed like any name
        {outside.string(), json{{"ext", "png"}, {"sha", real_sha}}},
        {"covers/missing.jpg", json()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index in the uuid ties a book to its case. Further down cover-3 is Cover.JPG,
        // cover-4 is plain and cover-5 is cover.verylongext, so inserting a case before them
        // shifts those names.
        const std::int64_t id = lib.add_book("cover-" + std::to_string(i), testing::titled("Cover " + std::to_string(i)));
        lib.run("UPDATE books SET cover_path = ?1 WHERE id = ?2", cases[i].path, id);
    }
    record(lib, T);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SyncFields fields = fields_of(lib, "book", "cover-" + std::to_string(i));
        const auto cover = fields.find("cover");
        if (cases[i].cover.is_null()) EXPECT_EQ(cover, fields.end()) << cases[i].path;
        else EXPECT_EQ(cover->second.value, cases[i].cover) << cases[i].path;
    }
    // The file is outside the library folder, so the test removes it itself.
    fs::remove(outside);

    // A rewritten cover file with the same size and modification time keeps its cached digest;
    // a new modification time has it hashed again.
    const fs::path jpg = lib.folder() / "covers/Cover.JPG";
    struct stat before {};
    // The times have to be read before the file is rewritten, since the write sets a new
    // modification time.
    ASSERT_EQ(::stat(jpg.c_str(), &before), 0);
    std::string bytes = testing::read_whole_file(jpg);
    // Flipping bits in one byte changes the content, and so the digest, but not the size.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    testing::write_whole_file(jpg, bytes);
    // utimensat takes the access time first and the modification time second. Both are put back to
    // the nanosecond, so size and time match what the earlier recording saw.
    const timespec same[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, jpg.c_str(), same, 0), 0);
    record(lib, T + 1);
    // Still the digest of the old content, which shows that the file was not read again.
    EXPECT_EQ(fields_of(lib, "book", "cover-3").at("cover").value["sha"], real_sha);
    timespec later[2] = {before.st_atim, before.st_mtim};
    // One nanosecond is enough to count as a new time. The remainder keeps the value below a full
    // second as utimensat demands: 999,999,999 becomes 0, which differs as well.
    later[1].tv_nsec = (later[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, jpg.c_str(), later, 0), 0);
    record(lib, T + 2);
    EXPECT_EQ(fields_of(lib, "book", "cover-3").at("cover"),
              (SyncField{json{{"ext", "jpg"}, {"sha", sha256sum(jpg)}}, T + 2}));

    // A cover file that is gone, or a cover taken away, leaves the recorded cover.
    fs::remove(lib.folder() / "covers/plain");
    lib.run("UPDATE books SET cover_path = NULL WHERE uuid = 'cover-5'");
    const SyncStore kept = record(lib, T + 3);
    // The cover-4 book still names a file that no longer exists, while cover-5 has no path at all.
    // Neither is recorded as an emptied cover, unlike a rating or position set to NULL.
    EXPECT_FALSE(kept.items.at({"book", "cover-4"}).changed);
    EXPECT_FALSE(kept.items.at({"book", "cover-5"}).changed);
    EXPECT_EQ(fields_of(lib, "book", "cover-4").at("cover").value["sha"], real_sha);
}

TEST(RecordLocalChanges, BooksThatLeaveAndComeBack) {
    TestLibrary lib;
    const Book stays = import_fixture(lib, "pandoc-epub3.epub");
    const Book leaves = import_fixture(lib, "calibre.epub");
    // These three items have no book row in the library. One is already merged, one already
    // deleted and one has no fields, so none of them gets a new deleted mark.
    lib.add_sync_item("book", "merged", R"({"title":["M",1],"into":["other",1]})");
    lib.add_sync_item("book", "was-deleted", R"({"title":["D",1],"deleted":[true,7]})");
    lib.add_sync_item("book", "bare", "{}", R"([ ])");
    // Rows of a kind the journal does not know stay as they are, readable or not.
    testing::run_sqlite3(lib.folder() / kDatabaseFileName,
                         "INSERT INTO sync_items VALUES ('tag', 'x', 'not json', '[\"name\"]');");
    record(lib, T);

    // Just the book row goes; its journal item stays and is what the next recording compares with
    // the library.
    lib.run("DELETE FROM books WHERE id = ?1", leaves.id);
    const std::string before = dump_journal(lib);
    const SyncStore after = record(lib, T + 10);
    // A book that left keeps its item, with a deleted field stamped by the recording that missed
    // it.
    EXPECT_EQ(fields_of(lib, "book", leaves.uuid).at("deleted"), (SyncField{true, T + 10}));
    for (const char* untouched : {"merged", "was-deleted", "bare"}) {
        EXPECT_FALSE(after.items.at({"book", untouched}).changed) << untouched;
    }
    EXPECT_FALSE(after.items.at({"book", stays.uuid}).changed);
    EXPECT_EQ(lib.text_of("SELECT fields || dirty FROM sync_items WHERE kind = 'tag'"), R"(not json["name"])");

    // Back again: live, and its files count as not uploaded until the transfer says otherwise.
    const std::string digest = leaves.files.at(0).sha256;
    // Plants two upload marks, one true and one false, both with stamp 3. Without json() the pairs
    // would be stored as strings instead of arrays.
    testing::run_sqlite3(lib.folder() / kDatabaseFileName,
                         "UPDATE sync_items SET fields = json_set(fields, '$.\"u:" + digest +
                             "\"', json('[true,3]'), '$.\"u:other\"', json('[false,3]')) WHERE key = '" +
                             leaves.uuid + "';");
    import_fixture(lib, "calibre.epub");
    // The import added a new row, the one with the highest id. Giving it the old uuid makes the
    // recording match it to the item marked as deleted.
    lib.run("UPDATE books SET uuid = ?1 WHERE id = (SELECT max(id) FROM books)", leaves.uuid);
    record(lib, T + 20);
    const SyncFields back = fields_of(lib, "book", leaves.uuid);
    EXPECT_EQ(back.at("deleted"), (SyncField{false, T + 20}));
    EXPECT_EQ(back.at("u:" + digest), (SyncField{false, T + 20}));
    // This mark was false before, yet it is stamped anew along with the others, so it also
    // outranks older values.
    EXPECT_EQ(back.at("u:other"), (SyncField{false, T + 20}));
}

TEST(RecordLocalChanges, CollectionsAndTheirMembers) {
    TestLibrary lib;
    const std::int64_t b1 = lib.add_book("b1", testing::titled("One"));
    const std::int64_t b2 = lib.add_book("b2", testing::titled("Two"));
    const std::int64_t b3 = lib.add_book("b3", testing::titled("Three"));
    const std::int64_t scifi = lib.add_collection("Sci-Fi", "sci-fi");
    lib.add_to_collection(scifi, b1);
    lib.add_to_collection(scifi, b2);
    lib.add_collection("", "");
    // A collection the journal knows, whose member "old" was merged into b3.
    const std::int64_t known = lib.add_collection("Known", "known");
    lib.run("UPDATE collections SET uuid = 'c-known' WHERE id = ?1", known);
    lib.add_to_collection(known, b3);
    // The item "old" says it was merged into b3, and the known collection lists its member under
    // the old uuid.
    lib.add_sync_item("book", "old", R"({"into":["b3",1]})");
    lib.add_sync_item("collection", "c-known", R"({"name":["Known",1],"m:old":[true,1],"deleted":[true,2]})");
    lib.add_sync_item("collection", "c-gone", R"({"name":["Gone",1]})");
    record(lib, T);

    const std::string scifi_uuid = lib.text_of("SELECT uuid FROM collections WHERE name = 'Sci-Fi'");
    // The form of a random version 4 uuid: the third group starts with 4 and the fourth with 8, 9,
    // a or b.
    EXPECT_TRUE(std::regex_match(scifi_uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << scifi_uuid;
    EXPECT_EQ(fields_of(lib, "collection", scifi_uuid),
              (SyncFields{{"m:b1", {true, T}}, {"m:b2", {true, T}}, {"name", {"Sci-Fi", T}}}));
    const std::string empty_uuid = lib.text_of("SELECT uuid FROM collections WHERE name = ''");
    // An empty collection name is recorded, unlike the empty values of a new book.
    EXPECT_EQ(fields_of(lib, "collection", empty_uuid), (SyncFields{{"name", {"", T}}}));
    // b3 is the merged member itself; a deleted mark stays while the collection is here.
    EXPECT_EQ(fields_of(lib, "collection", "c-known"),
              (SyncFields{{"deleted", {true, 2}}, {"m:old", {true, 1}}, {"name", {"Known", 1}}}));
    // The journal knows c-gone but the library has no such collection, so it is marked as deleted.
    EXPECT_EQ(fields_of(lib, "collection", "c-gone").at("deleted"), (SyncField{true, T}));

    // Taken out of the collection: false. Gone from the library: the field stays.
    lib.run("DELETE FROM collection_books WHERE book_id = ?1", b2);
    lib.run("DELETE FROM books WHERE id = ?1", b1);
    lib.run("DELETE FROM collection_books WHERE book_id = ?1", b3);
    record(lib, T + 1);
    // For b1 the mark stays true with its first stamp, because a missing book doesn't say that it
    // was taken out of the collection.
    EXPECT_EQ(fields_of(lib, "collection", scifi_uuid),
              (SyncFields{{"m:b1", {true, T}}, {"m:b2", {false, T + 1}}, {"name", {"Sci-Fi", T}}}));
    // The mark is changed under the uuid it was recorded with; the merge leads from "old" to b3,
    // which is no longer linked.
    EXPECT_EQ(fields_of(lib, "collection", "c-known").at("m:old"), (SyncField{false, T + 1}));
    // The uuid given once stays.
    EXPECT_EQ(lib.text_of("SELECT uuid FROM collections WHERE name = 'Sci-Fi'"), scifi_uuid);
}

TEST(RecordLocalChanges, SeriesMarksMeetByLowerCaseName) {
    TestLibrary lib;
    // DUNE and dune have the same lower-case key and so share one item. The first writes its
    // fields at T. The second then replaces them within the same recording, and a replaced value
    // needs a higher stamp, hence T + 1.
    lib.run("INSERT INTO series_marks (name, starred, status) VALUES ('DUNE', 1, 'reading')");
    lib.run("INSERT INTO series_marks (name, starred, status) VALUES ('dune', 0, 'finished')");
    lib.run("INSERT INTO series_marks (name, starred, status) VALUES ('none', 1, 'none')");
    lib.run("INSERT INTO series_marks (name, starred, status) VALUES ('ΟΔΟΣ', 0, 'want_to_read')");
    record(lib, T);
    // The later mark's values, each a step past the earlier one's stamp.
    EXPECT_EQ(fields_of(lib, "series", "dune"),
              (SyncFields{{"name", {"dune", T + 1}}, {"starred", {false, T + 1}}, {"status", {"finished", T + 1}}}));
    // The name equals the key and the status is empty, so neither is recorded. The name is kept
    // where it differs from the key, as for ΟΔΟΣ, or where the item already has one, as for dune.
    EXPECT_EQ(fields_of(lib, "series", "none"), (SyncFields{{"starred", {true, T}}}));
    // The key is written in escapes to make its last letter plain: a capital sigma at the end of a
    // word becomes the final form U+03C2, not U+03C3.
    EXPECT_EQ(fields_of(lib, "series", "\u03bf\u03b4\u03bf\u03c2"),
              (SyncFields{{"name", {"ΟΔΟΣ", T}}, {"status", {"want_to_read", T}}}));
}

TEST(RecordLocalChanges, FailuresEndTheRecording) {
    struct Case {
        const char* name;
        const char* plant;
        CoreError::Kind kind;
    };
    // The first two cases differ: a JSON array parses but isn't the object that metadata must be,
    // while "{" doesn't parse at all. The path "covers" names a folder, which exists but cannot be
    // read as a file, so it is an error where a missing cover is not.
    const Case cases[] = {
        {"metadata not an object", "UPDATE books SET metadata = '[\"t\"]'", CoreError::Kind::Json},
        {"metadata not JSON", "UPDATE books SET metadata = '{'", CoreError::Kind::Json},
        {"rating not an integer", "UPDATE books SET rating = 'four'", CoreError::Kind::Db},
        {"cover content unreadable", "UPDATE books SET cover_path = 'covers'", CoreError::Kind::Io},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        lib.add_book("b1", testing::titled("One"));
        lib.exec(c.plant);
        // Loading has to succeed here, so the failure checked below comes from the recording
        // itself.
        auto store = load_sync_items(lib.db(), lib.folder()).value();
        auto recorded = record_local_changes(store, lib.db(), T);
        ASSERT_FALSE(recorded) << c.name;
        EXPECT_EQ(recorded.error().kind, c.kind) << c.name << ": " << recorded.error().message;
    }
}

}  // namespace
}  // namespace lekta
