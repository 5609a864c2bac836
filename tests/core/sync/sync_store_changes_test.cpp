/*
 * Checks the path of a sync item from its row in sync_items through memory and back, with the
 * rules that decide what changes on the way. A local edit stamps a field and marks it dirty, a
 * pulled field is merged by stamp, and saving writes the changed items as JSON text. Around that
 * path stand the checks on applying an item to the books table, naming covers by digest and
 * marking uploaded files. Tests that need a database open their own TestLibrary, while the others
 * work on plain SyncItem values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/library/remote_book.hpp"
#include "core/sync/merge_rule.hpp"
#include "core/sync/sync_covers.hpp"
#include "core/sync/sync_store.hpp"
#include "core/sync/uploaded_files.hpp"
#include "library_fixture.hpp"
#include "sync_printers.hpp"

namespace lekta {
namespace {

using nlohmann::json;
using testing::TestLibrary;

TEST(SyncStoreChanges, SetItemFieldStampsDirtyAndChanged) {
    struct Case {
        std::optional<std::int64_t> old_stamp;
        std::int64_t given;
        std::int64_t expected;
    };
    // The stamp is the larger of the given time and the old stamp plus one, so an edit still wins
    // over its predecessor when the clock runs behind: old 100 with given 50 yields 101. At the
    // 64-bit maximum it stays put instead of overflowing.
    const std::vector<Case> cases{
        {std::nullopt, 50, 50}, {100, 50, 101}, {100, 100, 101}, {100, 200, 200},
        {std::numeric_limits<std::int64_t>::max(), 5, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SyncItem item;
        // The neighbour's stamp of 999 must not lift the stamp of "title", since each field counts
        // on its own.
        item.fields["other"] = {json(1), 999};
        if (c.old_stamp) item.fields["title"] = {json("A"), *c.old_stamp};
        // Setting the value the field already has still counts as an edit: it gets a new stamp and
        // becomes dirty.
        set_item_field(item, "title", json("A"), c.given);
        EXPECT_EQ(item.fields["title"].stamp, c.expected) << c.given;
        EXPECT_EQ(item.dirty, std::set<std::string>{"title"});
        EXPECT_TRUE(item.changed);
    }
}

TEST(SyncStoreChanges, NormalFormOfValues) {
    // Whole doubles become integers and other numbers are rounded to six decimals. 0.00000025
    // reaches zero only through the rounding and stays floating, hence "0.0" and not "0". The
    // integer 10^16 goes the other way and prints as a double.
    const std::vector<std::pair<json, std::string>> cases{
        {json(2.0), "2"},
        {json(-0.0), "0"},
        {json(-3.0), "-3"},
        {json(3.14159265), "3.141593"},
        {json(0.1 + 0.2), "0.3"},
        {json(0.00000025), "0.0"},
        {json(10'000'000'000'000'000LL), "1e+16"},
        {json(std::numeric_limits<double>::infinity()), "null"},
        {json::parse(R"({"b":[1.0,"x"],"a":null})"), R"({"a":null,"b":[1,"x"]})"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(normalize_field_value(value).dump(), text) << value.dump();
    // dump() prints 2 for signed, unsigned and some converted numbers alike, so the number type
    // held inside needs its own check.
    EXPECT_TRUE(normalize_field_value(json(2.0)).is_number_unsigned());
    EXPECT_TRUE(normalize_field_value(json(-3.0)).is_number_integer());
}

TEST(SyncStoreChanges, SaveWritesOnlyChangedItemsInRowForm) {
    TestLibrary lib;
    lib.add_sync_item("book", "kept", R"({"title":["Kept",1]})", "[]");
    // "zz" is dirty before the edit, so the save has to add "title" to the names already waiting
    // and not replace them.
    lib.add_sync_item("book", "edit", R"({"title":["Old",1]})", R"(["zz"])");
    auto store = load_sync_items(lib.db(), lib.folder()).value();
    set_item_field(ensure_sync_item(store, "book", "edit"), "title", json("New \"one\""), 10);
    set_item_field(ensure_sync_item(store, "book", "new"), "progress", json(0.5), 7);
    // An item that was only ensured has no field and no change, and so must not leave a row
    // behind.
    ensure_sync_item(store, "collection", "empty");
    ASSERT_TRUE(save_sync_item(store, lib.db()));
    // The dirty names come out sorted because they are held in a std::set. The stamp is the given
    // 10, as the old one was 1.
    EXPECT_EQ(lib.text_of("SELECT fields || dirty FROM sync_items WHERE key = 'edit'"),
              R"({"title":["New \"one\"",10)" "]}" R"(["title","zz"])");
    EXPECT_EQ(lib.text_of("SELECT fields || dirty FROM sync_items WHERE key = 'new'"),
              R"({"progress":[0.5,7]}["progress"])");
    EXPECT_EQ(lib.text_of("SELECT fields FROM sync_items WHERE key = 'kept'"), R"({"title":["Kept",1]})");
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM sync_items WHERE key = 'empty'"), 0);
    // What was written reads back as the same items.
    const auto reloaded = load_sync_items(lib.db(), lib.folder()).value();
    EXPECT_EQ(reloaded.items.at({"book", "edit"}).fields, store.items.at({"book", "edit"}).fields);
}

// Two things end an item's life: "deleted" holding true, or "into" holding a text. Other value
// types in these fields, such as the number 3 in "into", leave it live.
TEST(SyncStoreChanges, LiveItems) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"{}", true},
        {R"({"deleted":[false,1]})", true},
        {R"({"into":[3,1]})", true},
        {R"({"deleted":[true,1]})", false},
        {R"({"into":["other",1]})", false},
    };
    for (const auto& [fields, live] : cases) {
        EXPECT_EQ(item_is_live(SyncItem{parse_sync_fields(fields).value(), {}, false}), live) << fields;
    }
}

TEST(SyncStoreChanges, MergeRuleOnEqualStamps) {
    struct Case {
        json stored;
        json pulled;
        bool taken;
    };
    // Every outcome here fits one rule: on equal stamps the greater JSON text wins, so two devices
    // settle on the same value whichever way they merge. "9" beats "10" as text, and "Dune" beats
    // "Dune Messiah" because its closing quote sorts after the space.
    const std::vector<Case> cases{
        {json("Dune"), json("Dune Messiah"), false},
        {json("Dune Messiah"), json("Dune"), true},
        {json(10), json(9), true},
        {json(true), json(false), false},
        {json("text"), json(nullptr), true},
    };
    for (const auto& c : cases) {
        SyncItem item;
        item.fields["f"] = {c.stored, 5};
        const bool changed = merge_remote_fields(item, SyncFields{{"f", {c.pulled, 5}}}, false);
        EXPECT_EQ(item.fields["f"].value, c.taken ? c.pulled : c.stored) << c.pulled.dump();
        EXPECT_EQ(changed, c.taken);
    }
    SyncItem item;
    item.fields["n"] = {json(2), 5};
    item.dirty.insert("n");
    // 2 and 2.0 are the same value, so a newer stamp of 9 is adopted without reporting a change.
    // The dirty mark goes too, because the pulled field has overtaken the local edit.
    EXPECT_FALSE(merge_remote_fields(item, SyncFields{{"n", {json(2.0), 9}}}, false));
    EXPECT_EQ(item.fields["n"].stamp, 9);
    EXPECT_TRUE(item.dirty.empty());
}

TEST(SyncStoreChanges, ApplyRemoteBookKeepsOtherMetadataAndReadsFieldsLeniently) {
    TestLibrary lib;
    lib.add_book_text("b1", R"({"title":"Old","authors":[],"identifiers":[],"tags":[],"extra":"kept"})");
    lib.add_sync_item("book", "b1",
                      R"({"title":["New",1],"tags":["x",1],"series":[null,1],"rating":["4",1],"status":["finished",1]})",
                      "[]");
    lib.add_sync_item("book", "no-title", R"({"title":[7,1]})", "[]");
    auto store = load_sync_items(lib.db(), lib.folder()).value();
    ASSERT_TRUE(apply_remote_book(store, lib.db(), "b1"));
    // Neither a title that is no text nor a key without a sync item is an error. Both calls
    // succeed and add no book, which the final count of 1 confirms.
    ASSERT_TRUE(apply_remote_book(store, lib.db(), "no-title"));
    ASSERT_TRUE(apply_remote_book(store, lib.db(), "no-item"));
    const std::string metadata = lib.text_of("SELECT metadata FROM books WHERE uuid = 'b1'");
    const auto parsed = json::parse(metadata);
    EXPECT_EQ(parsed["title"], "New");
    EXPECT_EQ(parsed["extra"], "kept");
    // A value of the wrong type falls back to the field's empty form without failing the whole
    // book: the text "x" gives an empty tag list, and the rating "4" gives NULL.
    EXPECT_EQ(parsed["tags"], json::array());
    EXPECT_TRUE(parsed["language"].is_null());
    EXPECT_TRUE(parsed["series"].is_null());
    EXPECT_EQ(lib.text_of("SELECT status FROM books WHERE uuid = 'b1'"), "finished");
    EXPECT_EQ(lib.integer_of("SELECT rating IS NULL FROM books WHERE uuid = 'b1'"), 1);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 1);
}

TEST(SyncStoreChanges, CoverReferences) {
    const std::string sha = std::string(64, 'a');
    // The reference must already be in canonical form, with a known lower-case extension and a
    // lower-case digest. Nothing is folded here, unlike in cover_sha below, which turns ".JPG"
    // into "jpg".
    EXPECT_EQ(cover_file_name(json{{"ext", "png"}, {"sha", sha}}), "covers/" + sha + ".png");
    EXPECT_FALSE(cover_file_name(json{{"ext", "PNG"}, {"sha", sha}}));
    EXPECT_FALSE(cover_file_name(json{{"ext", "png"}, {"sha", std::string(64, 'A')}}));
    EXPECT_FALSE(cover_file_name(json{{"ext", "bmp"}, {"sha", sha}}));
    EXPECT_FALSE(cover_file_name(json(nullptr)));

    TestLibrary lib;
    // Named by its digest: no file needed.
    EXPECT_EQ(cover_sha(lib.db(), lib.folder(), "covers/" + sha + ".JPG").value(), (json{{"ext", "jpg"}, {"sha", sha}}));
    // A missing cover file is a successful answer of JSON null, not an error.
    EXPECT_TRUE(cover_sha(lib.db(), lib.folder(), "covers/missing.jpg").value().is_null());
    lib.write_file("covers/x.png", "abc");
    const auto hashed = cover_sha(lib.db(), lib.folder(), "covers/x.png").value();
    // This is the well-known SHA-256 of "abc", which shows that the file's content is hashed and
    // not its name.
    EXPECT_EQ(hashed["sha"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM sync_covers"), 1);
}

TEST(RecordUploadedFile, MarksEveryLiveBookThatHasOrShowsTheFile) {
    TestLibrary lib;
    const std::string a = testing::digest_of('a');
    const std::string b = testing::digest_of('b');
    const std::string file = R"({"ext":"epub","format":"epub","protection":"none","size":1})";
    lib.add_sync_item("book", "owner", R"({"f:)" + a + R"(":[)" + file + ",1]}");
    lib.add_sync_item("book", "shows", R"({"cover":[{"ext":"jpg","sha":")" + a + R"("},1]})");
    lib.add_sync_item("book", "knew", R"({"f:)" + a + R"(":[)" + file + R"(,1],"u:)" + a + R"(":[true,3]})");
    // The old stamp of 900 lies ahead of the given 500, so turning false into true must yield 901
    // for the change to win. "knew" above already holds true and keeps its stamp of 3 without
    // becoming dirty.
    lib.add_sync_item("book", "was-false", R"({"f:)" + a + R"(":[)" + file + R"(,1],"u:)" + a + R"(":[false,900]})");
    lib.add_sync_item("book", "merged", R"({"f:)" + a + R"(":[)" + file + R"(,1],"into":["owner",1]})");
    lib.add_sync_item("book", "deleted", R"({"f:)" + a + R"(":[)" + file + R"(,1],"deleted":[true,1]})");
    lib.add_sync_item("book", "other", R"({"f:)" + b + R"(":[)" + file + ",1]}");
    lib.add_sync_item("collection", "c", R"({"f:)" + a + R"(":[true,1]})");
    const std::vector<std::string> digests{a};
    ASSERT_TRUE(record_uploaded_file(lib.library(), digests, 500));
    EXPECT_FALSE(lib.db().in_transaction());

    // The field name is quoted inside the JSON path because it contains a colon. COALESCE turns an
    // absent field into "none", as SQL concatenation with NULL would make the whole text NULL.
    auto uploaded = [&](const std::string& key) {
        return lib.text_of("SELECT COALESCE(json_extract(fields, '$.\"u:" + a + "\"'), 'none') || ' ' || dirty "
                           "FROM sync_items WHERE key = '" + key + "'");
    };
    EXPECT_EQ(uploaded("owner"), R"([true,500] ["u:)" + a + R"("])");
    EXPECT_EQ(uploaded("shows"), R"([true,500] ["u:)" + a + R"("])");
    EXPECT_EQ(uploaded("knew"), "[true,3] []");
    EXPECT_EQ(uploaded("was-false"), R"([true,901] ["u:)" + a + R"("])");
    EXPECT_EQ(uploaded("merged"), "none []");
    EXPECT_EQ(uploaded("deleted"), "none []");
    EXPECT_EQ(uploaded("other"), "none []");
    EXPECT_EQ(uploaded("c"), "none []");

    // A journal row that does not read leaves everything as it was.
    lib.add_sync_item("book", "zz-bad", "[]");
    lib.run("UPDATE sync_items SET fields = '{}' WHERE key = 'owner'");
    // The fields text "[]" is not an object, so the items cannot be loaded and the call fails as a
    // whole.
    ASSERT_FALSE(record_uploaded_file(lib.library(), digests, 600));
    EXPECT_FALSE(lib.db().in_transaction());
    EXPECT_EQ(lib.text_of("SELECT fields FROM sync_items WHERE key = 'owner'"), "{}");
}

}  // namespace
}  // namespace lekta
