/*
 * Checks which journal rows dirty_sync_items gives for a push: rows with something in their dirty
 * text, sorted by kind and key, reduced to the fields that text names and cut off by count and
 * size. The tests plant rows straight into the journal through TestLibrary, so no recording has to
 * run first. The size cases build rows of an exact length with fields_of_size, which puts them
 * right on the limit or one byte past it.
 */
#include "core/sync/push_batch.hpp"

#include <gtest/gtest.h>

#include "library_fixture.hpp"
#include "sync_printers.hpp"

namespace lekta {
namespace {

using nlohmann::json;
using testing::TestLibrary;

std::vector<std::string> keys_of(const std::vector<SyncRecord>& batch) {
    std::vector<std::string> keys;
    for (const auto& record : batch) keys.push_back(record.kind + "/" + record.key);
    return keys;
}

// A `fields` text of one dirty field "t" whose own row text is `bytes` long.
std::string fields_of_size(std::size_t bytes) {
    // The empty frame {"t":["",1]} is 12 bytes, so a size of 100 gets 88 filler letters. The
    // subtraction is unsigned, so `bytes` must be at least 12.
    const std::size_t overhead = std::string(R"({"t":["",1]})").size();
    return R"({"t":[")" + std::string(bytes - overhead, 'x') + R"(",1]})";
}

TEST(PushBatch, OnlyDirtyFieldsOfDirtyRowsInKindKeyOrder) {
    TestLibrary lib;
    EXPECT_TRUE(dirty_sync_items(lib.db()).value().empty());
    lib.add_sync_item("series", "dune", R"({"name":["Dune",3],"starred":[true,4]})", R"(["starred"])");
    // The dirty list names "gone", which the item doesn't have; the name is dropped and the tags
    // still go out.
    lib.add_sync_item("book", "b2", R"({"title":["T",1],"tags":[["x"],2]})", R"(["tags","gone"])");
    lib.add_sync_item("book", "b1", R"({"title":["T",1]})", "[]");
    lib.add_sync_item("book", "b3", R"({"title":["T",1]})", R"(["gone"])");
    // An empty list written with a space still counts as dirty, unlike the exact text "[]" of b1.
    // The row comes back without fields.
    lib.add_sync_item("book", "b4", R"({"title":["T",1]})", "[ ]");
    lib.add_sync_item("tag", "t1", R"({"name":["x",1]})", R"(["name"])");
    lib.add_sync_item("collection", "c1", "{}", R"(["name"])");

    const auto batch = dirty_sync_items(lib.db()).value();
    EXPECT_EQ(keys_of(batch),
              (std::vector<std::string>{"book/b2", "book/b3", "book/b4", "collection/c1", "series/dune", "tag/t1"}));
    EXPECT_EQ(batch[0].fields, (SyncFields{{"tags", {json::array({"x"}), 2}}}));
    EXPECT_TRUE(batch[1].fields.empty());
    EXPECT_TRUE(batch[2].fields.empty());
    EXPECT_EQ(batch[4].fields, (SyncFields{{"starred", {json(true), 4}}}));
    EXPECT_EQ(batch[5].fields, (SyncFields{{"name", {json("x"), 1}}}));

    // The title has a value but no stamp. One such row fails the call as a whole instead of being
    // skipped.
    lib.add_sync_item("book", "bad", R"({"title":["T"]})", R"(["title"])");
    auto failed = dirty_sync_items(lib.db());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CoreError::Kind::Json);
}

TEST(PushBatch, AtMost200ItemsAnd500000Bytes) {
    {
        TestLibrary lib;
        lib.exec("BEGIN");
        for (int i = 0; i < 201; ++i) {
            char key[8];
            // Zero padding makes the text order of the keys match the counting order, so the 200
            // rows taken end at k199 and k200 is left over.
            std::snprintf(key, sizeof key, "k%03d", i);
            lib.add_sync_item("book", key, R"({"title":["T",1]})", R"(["title"])");
        }
        lib.exec("COMMIT");
        const auto batch = dirty_sync_items(lib.db()).value();
        ASSERT_EQ(batch.size(), 200u);
        EXPECT_EQ(batch.back().key, "k199");
    }
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::size_t taken;
    };
    // The texts of `fields` alone fill the limit: 250,000 + 250,000 is exactly 500,000 and leaves
    // no room for the next 100, while 250,000 + 250,001 is one too many. A first row of 600,000
    // has to be taken, or it would block the rows behind it for good.
    const Case cases[] = {
        {"a first item larger than the limit comes alone", {600'000, 100}, 1},
        {"exactly the limit fits", {250'000, 250'000, 100}, 2},
        {"one byte over waits for the next batch", {250'000, 250'001}, 1},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            lib.add_sync_item("book", "k" + std::to_string(i), fields_of_size(c.sizes[i]), R"(["t"])");
        }
        EXPECT_EQ(dirty_sync_items(lib.db()).value().size(), c.taken) << c.name;
    }
}

}  // namespace
}  // namespace lekta
