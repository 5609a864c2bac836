/*
 * Tests how two versions of an item's fields become one. The greater stamp wins a field, and at
 * equal stamps the greater JSON text does, so the result does not depend on which side merges.
 * Joining duplicate items gives the same store whichever key is named first, and the item with the
 * smaller key survives.
 */
#include "core/sync/merge_rule.hpp"

#include <gtest/gtest.h>

#include "sync_printers.hpp"

namespace lekta {
namespace {

using nlohmann::json;

TEST(MergeRule, StampsThenJsonTexts) {
    struct Case {
        const char* name;
        json stored;
        std::int64_t stored_stamp;
        json pulled;
        std::int64_t pulled_stamp;
        SyncField after;
        bool changed;
        bool still_dirty;
    };
    // With stamp 5 on both sides the texts decide: 2 is a prefix of 2.5, hence smaller, and the
    // pulled value wins. A newer stamp on an equal value is taken and clears the dirty mark, yet
    // reports no change.
    const Case cases[] = {
        {"a pulled 2.0 is the integer 2, no change", json(2), 5, json(2.0), 5, {json(2), 5}, false, true},
        {"a greater stamp with the same value takes the stamp", json(2), 5, json(2.0), 9, {json(2), 9}, false, false},
        {"an older stamp loses", json("new"), 5, json("old"), 4, {json("new"), 5}, false, true},
        {"a greater stamp wins", json("new"), 5, json("old"), 6, {json("old"), 6}, true, false},
        {"equal texts leave even the dirty mark", json("Dune"), 5, json("Dune"), 5, {json("Dune"), 5}, false, true},
        {"a float is not its integer", json(3), 5, json(3.5), 6, {json(3.5), 6}, true, false},
        {"a pulled 2.5 against a stored 2", json(2), 5, json(2.5), 5, {json(2.5), 5}, true, false},
        {"a prefix is the smaller text", json(1), 5, json(12), 5, {json(12), 5}, true, false},
    };
    for (const auto& c : cases) {
        SyncItem item;
        item.fields["f"] = {c.stored, c.stored_stamp};
        item.dirty.insert("f");
        const bool changed = merge_remote_fields(item, SyncFields{{"f", {c.pulled, c.pulled_stamp}}}, false);
        EXPECT_EQ(item.fields["f"], c.after) << c.name;
        // Comparing the texts tells 2 from 2.0, which the == of nlohmann would not.
        EXPECT_EQ(sync_value_text(item.fields["f"].value), sync_value_text(c.after.value)) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(item.dirty.contains("f"), c.still_dirty) << c.name;
    }
    // A field the item lacks always arrives, marked as asked.
    SyncItem item;
    EXPECT_TRUE(merge_remote_fields(item, SyncFields{{"n", {json(nullptr), -1}}}, true));
    EXPECT_EQ(item.fields["n"], (SyncField{nullptr, -1}));
    EXPECT_TRUE(item.dirty.contains("n"));
}

TEST(MergeRule, JoinedItemsKeepTheSmallerKeyWhicheverOrder) {
    auto joined = [](std::string_view a, std::string_view b) {
        SyncStore store;
        store.items[{"book", "b-2"}].fields = {{"title", {json("Two"), 5}}, {"deleted", {json(true), 9}}};
        store.items[{"book", "b-1"}].fields = {{"title", {json("One"), 3}}, {"rating", {json(4), 3}}};
        const auto pair = merge_duplicate_items(store, "book", a, b, 100);
        return std::pair{pair, store};
    };
    const auto [one_way, first] = joined("b-2", "b-1");
    const auto [other_way, second] = joined("b-1", "b-2");
    EXPECT_EQ(one_way, (std::pair<std::string, std::string>{"b-1", "b-2"}));
    EXPECT_EQ(other_way, one_way);
    EXPECT_EQ(first.items, second.items);
    const SyncItem& survivor = first.items.at({"book", "b-1"});
    EXPECT_EQ(survivor.fields.at("title"), (SyncField{"Two", 5}));
    // The deletion has the greatest stamp of all, 9, yet it is not carried over, so the survivor
    // does not become deleted.
    EXPECT_FALSE(survivor.fields.contains("deleted"));
    // The title goes from One at 3 to Two at 5 and is marked dirty; rating, which b-2 lacks, is
    // untouched and stays unmarked.
    EXPECT_EQ(survivor.dirty, (std::set<std::string>{"title"}));
    EXPECT_EQ(first.items.at({"book", "b-2"}).fields.at("into"), (SyncField{"b-1", 100}));
}

}  // namespace
}  // namespace lekta
