/*
 * Checks how sync items are read from text and rows, how merged books are followed to their final
 * key, and how the sync clock makes stamps. The two text parsers are tested alone first, then
 * through load_sync_items, where one unreadable row of a known kind fails the whole load. Key
 * resolution works on stores built in memory by store_of, so it needs no database. The clock test
 * changes one shared offset step by step, so its parts depend on their order.
 */
#include "core/sync/sync_store.hpp"

#include "core/sync/sync_clock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;

TEST(SyncFieldsText, ReadsPairsAndRefusesOtherForms) {
    auto fields = parse_sync_fields(R"( { "title" : ["Dune", 5], "n": [{"b":1,"a":[2.5]}, -3] } )");
    ASSERT_TRUE(fields) << fields.error().message;
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_EQ(fields->at("title"), (SyncField{"Dune", 5}));
    EXPECT_EQ(fields->at("n").stamp, -3);
    // JSON objects keep their keys sorted, so the nested value prints "a" before "b" although the
    // text had them the other way round.
    EXPECT_EQ(fields->at("n").value.dump(), R"({"a":[2.5],"b":1})");

    // Each text breaks one rule of the form name to [value, stamp], where the stamp is a signed
    // 64-bit integer. They must all end in a Json error, the empty text included.
    const char* refused[] = {
        "[]",                                   // not an object
        R"({"a": ["x"]})",                      // one element
        R"({"a": ["x", 1, 2]})",                // three elements
        R"({"a": ["x", 1.5]})",                 // fractional stamp
        R"({"a": ["x", "1"]})",                 // text stamp
        R"({"a": ["x", 9223372036854775808]})", // beyond signed 64-bit
        R"({"a": ["x", 1]} x)",                 // trailing text
        "",
    };
    for (const char* text : refused) {
        auto read = parse_sync_fields(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().kind, CoreError::Kind::Json) << text;
    }
}

TEST(SyncDirtyText, ReadsNamesOnce) {
    auto dirty = parse_sync_dirty(R"(["b","a","b"])");
    ASSERT_TRUE(dirty);
    EXPECT_EQ(*dirty, (std::set<std::string>{"a", "b"}));
    EXPECT_FALSE(parse_sync_dirty(R"(["a",1])"));
    EXPECT_FALSE(parse_sync_dirty(R"({})"));
}

TEST(LoadSyncItems, KeepsKnownKindsInKindKeyOrder) {
    TestLibrary lib;
    lib.add_sync_item("series", "Dune", R"({"starred":[true,1]})");
    lib.add_sync_item("book", "b2", R"({})", R"(["title"])");
    lib.add_sync_item("Book", "x", R"(not json at all)");  // unknown kind: skipped unread
    lib.add_sync_item("collection", "c1", R"({})");
    lib.add_sync_item("book", "B1", R"({"title":["T",7]})");

    auto store = load_sync_items(lib.db(), lib.folder());
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_EQ(store->folder, lib.folder());
    std::vector<SyncItemKey> keys;
    for (const auto& [key, item] : store->items) {
        keys.push_back(key);
        EXPECT_FALSE(item.changed);
    }
    // Keys are ordered by byte value, so "B1" comes before "b2" although it was added last.
    EXPECT_EQ(keys, (std::vector<SyncItemKey>{{"book", "B1"}, {"book", "b2"}, {"collection", "c1"}, {"series", "Dune"}}));
    EXPECT_EQ(find_sync_item(*store, "book", "b2")->dirty, (std::set<std::string>{"title"}));
    // Kinds are matched with their case: "x" was stored under "Book" and is not found under
    // "book". Its row stays in the table, as the count below shows.
    EXPECT_EQ(find_sync_item(*store, "book", "x"), nullptr);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM sync_items WHERE kind = 'Book'"), 1);
}

TEST(LoadSyncItems, OneBadRowFailsTheLoad) {
    // The first pair spoils the fields, the second the dirty names. Either is enough to fail the
    // load although the row "ok" reads well.
    for (auto [fields, dirty] : {std::pair{"{\"a\":[1]}", "[]"}, std::pair{"{}", "[1]"}}) {
        TestLibrary lib;
        lib.add_sync_item("book", "ok", "{}");
        lib.add_sync_item("book", "bad", fields, dirty);
        auto store = load_sync_items(lib.db(), std::nullopt);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, CoreError::Kind::Json);
    }
    TestLibrary lib;
    lib.exec("DROP TABLE sync_items");
    auto store = load_sync_items(lib.db(), std::nullopt);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, CoreError::Kind::Db);
}

SyncStore store_of(std::initializer_list<std::pair<std::string, nlohmann::json>> intos) {
    SyncStore store;
    for (const auto& [key, into] : intos) {
        SyncItem item;
        // A discarded JSON value stands for an item without "into". Null could not serve as that
        // mark, because a field may really hold null.
        if (!into.is_discarded()) item.fields["into"] = SyncField{into, 1};
        store.items[{"book", key}] = item;
    }
    return store;
}

// A step follows "into" only when it is a text, and a key without an item is still a valid end:
// "a" into "b" gives "b" even if "b" has no item. In the two-item loop, 32 steps are an even
// number and so land on "a" again.
TEST(ResolveMergedKey, FollowsTextIntoUpTo32Steps) {
    const auto none = nlohmann::json(nlohmann::json::value_t::discarded);
    struct Case {
        const char* name;
        SyncStore store;
        std::string start;
        std::string expected;
    };
    const Case cases[] = {
        {"no item", store_of({}), "a", "a"},
        {"no fields", store_of({{"a", none}}), "a", "a"},
        {"into not a text", store_of({{"a", 5}}), "a", "a"},
        {"into a key without item", store_of({{"a", "b"}}), "a", "b"},
        {"chain", store_of({{"a", "b"}, {"b", "c"}, {"c", none}}), "a", "c"},
        {"self", store_of({{"a", "a"}}), "a", "a"},
        {"two-item loop ends where it started", store_of({{"a", "b"}, {"b", "a"}}), "a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_merged_key(c.store, "book", c.start), c.expected) << c.name;

    // Another kind does not follow book items.
    EXPECT_EQ(resolve_merged_key(store_of({{"a", "b"}}), "collection", "a"), "a");

    // A chain of 33 links ends after the 32nd step.
    SyncStore chain;
    // The items k0 to k32 each point to the next key, the last one to k33, which has no item.
    // Stopping at k32 proves that the 33rd link is not followed.
    for (int i = 0; i < 33; ++i) chain.items[{"book", "k" + std::to_string(i)}].fields["into"] = {"k" + std::to_string(i + 1), 1};
    EXPECT_EQ(resolve_merged_key(chain, "book", "k0"), "k32");
}

TEST(SyncClock, AddsTheOffsetAndWrapsAround) {
    SyncClockOffset offset(std::int64_t{0});
    const auto before = system_clock_millis();
    const auto stamp = read_sync_clock(offset);
    EXPECT_GE(stamp, before);
    EXPECT_GT(before, 1'600'000'000'000);

    **offset.lock() = -1'000'000;
    // The two clock readings may be taken in either order, so a second of slack is allowed between
    // them.
    EXPECT_LE(read_sync_clock(offset), system_clock_millis() - 1'000'000 + 1000);

    // A server can set any offset: the sum wraps around as 64-bit arithmetic does.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The maximum plus 1 wraps to the minimum, and the other 999 are added to that.
    EXPECT_EQ(add_clock_offset(1'000, kMax), kMin + 999);
    EXPECT_EQ(add_clock_offset(0, kMax), kMax);
    EXPECT_EQ(add_clock_offset(-1, kMin), kMax);
    **offset.lock() = kMax;
    // Now plus the maximum wraps to the minimum plus now minus 1. Present time in milliseconds is
    // below 4'000'000'000'000, so the bound holds only if the sum wrapped.
    EXPECT_LT(read_sync_clock(offset), kMin + 4'000'000'000'000);

    // A poisoned offset counts as 0.
    try {
        offset.with([](std::int64_t&) -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
    }
    // The exception left the callback while the lock was held, which poisons it. The offset still
    // had the maximum in it, so stamps close to the present can only come from counting it as 0.
    ASSERT_TRUE(offset.is_poisoned());
    EXPECT_GE(read_sync_clock(offset), before);
    EXPECT_LE(read_sync_clock(offset), system_clock_millis());
}

}  // namespace
}  // namespace lekta
