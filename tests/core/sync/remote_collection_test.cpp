/*
 * Checks the way back from the journal to the library: apply_remote_collection and
 * apply_remote_series_mark turn items into rows of collections, their book links and series marks.
 * The collection tests plant items and local rows, run them all through apply_all and compare a
 * one-line text of the tables from collections_of. Applying can also change the store, as when two
 * collections join, so apply_all saves it at the end and returns it for further checks.
 */
#include "core/sync/remote_collection.hpp"

#include <gtest/gtest.h>

#include "library_fixture.hpp"
#include "sync_printers.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;

// The planted stamps are small numbers, so a T in a result marks a value that the pass itself
// wrote.
constexpr std::int64_t T = 1'800'000'000'000;

// Applies every collection item, as a pass over the journal does; saves the store.
SyncStore apply_all(TestLibrary& lib) {
    auto store = load_sync_items(lib.db(), lib.folder()).value();
    for (const std::string& key : collection_keys(store)) {
        if (auto applied = apply_remote_collection(store, lib.db(), key, T); !applied) {
            throw std::runtime_error(applied.error().message);
        }
    }
    // The journal is saved after the loop, so a merge made for one key is seen by later keys
    // through the store in memory.
    if (!save_sync_item(store, lib.db())) throw std::runtime_error("save");
    return store;
}

// "name|member uuids" of every collection row, by uuid.
std::string collections_of(TestLibrary& lib) {
    // The inner queries sort before group_concat joins the lines, which keeps the text stable.
    // COALESCE turns the NULL of an empty group into "", so a collection without books ends in
    // "|".
    return lib.text_of(
        "SELECT COALESCE(group_concat(line, ';'), '') FROM (SELECT c.uuid || '=' || c.name || '|' || c.name_key || '|' ||"
        " COALESCE((SELECT group_concat(uuid, ',') FROM (SELECT b.uuid FROM collection_books cb JOIN books b"
        " ON b.id = cb.book_id WHERE cb.collection_id = c.id ORDER BY b.uuid)), '') AS line"
        " FROM collections c ORDER BY c.uuid)");
}

TEST(ApplyRemoteCollection, RowsAndLinksFollowTheItems) {
    TestLibrary lib;
    lib.add_book("b1", testing::titled("One"));
    lib.add_book("b2", testing::titled("Two"));
    lib.add_book("b3", testing::titled("Three"));
    // Links are replaced whole; a merged member is linked as the book it became.
    const std::int64_t old = lib.add_collection("Old name", "old name");
    lib.run("UPDATE collections SET uuid = 'c1' WHERE id = ?1", old);
    // The first book added to the new library has id 1, so the row starts out linked to b1.
    lib.add_to_collection(old, 1);
    lib.add_sync_item("book", "gone", R"({"into":["b3",1]})");
    // Of the members of c1, b1 is false and loses its link, b2 is linked, "gone" leads to b3 by
    // its merge, and "nobody" matches no book and is passed over. That gives b2,b3.
    lib.add_sync_item("collection", "c1",
                      R"({"name":["Ünïcode ΣΟΦΟΣ",1],"m:b1":[false,1],"m:b2":[true,1],"m:gone":[true,1],"m:nobody":[true,1]})");
    // Removed, merged, and items that apply nothing.
    const std::int64_t doomed = lib.add_collection("Doomed", "doomed");
    lib.run("UPDATE collections SET uuid = 'c2' WHERE id = ?1", doomed);
    lib.add_sync_item("collection", "c2", R"({"name":["Doomed",1],"deleted":[true,2]})");
    const std::int64_t merged = lib.add_collection("Merged", "merged");
    lib.run("UPDATE collections SET uuid = 'c3' WHERE id = ?1", merged);
    lib.add_sync_item("collection", "c3", R"({"name":["Merged",1],"m:b1":[true,1],"into":["c4",2]})");
    lib.add_sync_item("collection", "c4", R"({"name":["Target",1]})");
    // A name that is a number, an "into" that is a number and an item without fields: none of the
    // three creates a row or stops the pass.
    lib.add_sync_item("collection", "c5", R"({"name":[7,1],"m:b1":[true,1]})");
    lib.add_sync_item("collection", "c6", R"({"into":[5,1]})");
    lib.add_sync_item("collection", "c7", "{}");

    const SyncStore store = apply_all(lib);
    EXPECT_EQ(collections_of(lib), "c1=Ünïcode ΣΟΦΟΣ|ünïcode σοφος|b2,b3;c4=Target|target|b1");
    // The survivor takes the merged collection's fields, marked for the next push.
    EXPECT_EQ(store.items.at({"collection", "c4"}).fields.at("m:b1"), (SyncField{true, 1}));
    EXPECT_TRUE(store.items.at({"collection", "c4"}).dirty.contains("m:b1"));
    EXPECT_EQ(lib.foreign_key_violations(), 0);
}

TEST(ApplyRemoteCollection, NameClashWithLiveAndDeadItems) {
    // A live local item: both join under the smaller key, with the fields of both.
    {
        TestLibrary lib;
        lib.add_book("x", testing::titled("X"));
        lib.add_book("y", testing::titled("Y"));
        const std::int64_t local = lib.add_collection("Sci-Fi", "sci-fi");
        lib.run("UPDATE collections SET uuid = 'b1' WHERE id = ?1", local);
        lib.add_to_collection(local, 1);
        // Both items are live and their names fold to the same key. The key a1 is smaller than b1,
        // so a1 survives; the name with stamp 5 beats the one with stamp 4, which gives "Sci-Fi"
        // with both x and y.
        lib.add_sync_item("collection", "b1", R"({"name":["Sci-Fi",5],"m:x":[true,5]})");
        lib.add_sync_item("collection", "a1", R"({"name":["sci-fi",4],"m:y":[true,4]})");
        const SyncStore store = apply_all(lib);
        EXPECT_EQ(collections_of(lib), "a1=Sci-Fi|sci-fi|x,y");
        // The losing item stays in the journal and points to the survivor.
        EXPECT_EQ(store.items.at({"collection", "b1"}).fields.at("into"), (SyncField{"a1", T}));
        EXPECT_EQ(lib.foreign_key_violations(), 0);
    }
    // A local collection without a live item is applied first, then goes.
    for (const char* dead : {R"({"name":["SCI-FI",1],"deleted":[true,2]})", ""}) {
        TestLibrary lib;
        const std::int64_t local = lib.add_collection("SCI-FI", "sci-fi");
        lib.run("UPDATE collections SET uuid = 'b1' WHERE id = ?1", local);
        if (*dead) lib.add_sync_item("collection", "b1", dead);
        lib.add_sync_item("collection", "c9", R"({"name":["Sci-Fi",4]})");
        apply_all(lib);
        EXPECT_EQ(collections_of(lib), "c9=Sci-Fi|sci-fi|") << dead;
    }
}

TEST(ApplyRemoteCollection, RingsOfMergesEndWithoutError) {
    // The items point from r1 to r2 to r3 and back to r1, so following "into" without a stop would
    // never end. The test asks that the pass ends without error and leaves no broken links, not
    // which collection remains.
    for (bool local_rows : {false, true}) {
        TestLibrary lib;
        lib.add_book("b1", testing::titled("One"));
        lib.add_sync_item("collection", "r1", R"({"name":["R1",1],"m:b1":[true,1],"into":["r2",1]})");
        lib.add_sync_item("collection", "r2", R"({"name":["R2",1],"into":["r3",1]})");
        lib.add_sync_item("collection", "r3", R"({"name":["R3",1],"into":["r1",1]})");
        if (local_rows) {
            for (const char* uuid : {"r1", "r2", "r3"}) {
                const std::int64_t id = lib.add_collection(uuid, uuid);
                lib.run("UPDATE collections SET uuid = ?1 WHERE id = ?2", std::string(uuid), id);
                lib.add_to_collection(id, 1);
            }
        }
        EXPECT_NO_THROW(apply_all(lib)) << local_rows;
        EXPECT_EQ(lib.foreign_key_violations(), 0);
    }
}

TEST(ApplyRemoteSeriesMark, OneMarkReplacesEverySpelling) {
    TestLibrary lib;
    // The first two rows are spellings of the key "dune" and give way to one row. "Dune Messiah"
    // shares the beginning but not the key, so it stays.
    lib.exec("INSERT INTO series_marks (name, starred, status) VALUES ('DUNE', 1, 'reading'), ('dune', 0, 'none'),"
             " ('Dune Messiah', 1, 'none')");
    lib.add_sync_item("series", "dune", R"({"name":["Dune",1],"starred":[true,1],"status":["finished",1]})");
    // Values of the wrong type count as empty: "yes" is no boolean and gives 0, and the number 3
    // gives the status none.
    lib.add_sync_item("series", "odd", R"({"name":["Odd",1],"starred":["yes",1],"status":[3,1]})");
    lib.add_sync_item("series", "nameless", R"({"starred":[true,1]})");
    auto store = load_sync_items(lib.db(), lib.folder()).value();
    // An item without a name and a key without an item both succeed and write nothing.
    for (const char* key : {"dune", "odd", "nameless", "missing"}) {
        ASSERT_TRUE(apply_remote_series_mark(store, lib.db(), key)) << key;
    }
    EXPECT_EQ(lib.text_of("SELECT group_concat(name || '/' || starred || '/' || status, ';') FROM"
                          " (SELECT * FROM series_marks ORDER BY name)"),
              "Dune/1/finished;Dune Messiah/1/none;Odd/0/none");
}

}  // namespace
}  // namespace lekta
