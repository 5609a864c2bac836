/*
 * Checks when two sync values count as equal and how fields and dirty names are written as text.
 * Equality is tried on a table of pairs in both directions. The texts go through a Python script
 * that parses them and writes them anew, so they pass when Python's output is the same bytes; the
 * second test therefore needs a Python that can be run.
 */
#include "core/sync/field_values.hpp"

#include <gtest/gtest.h>

#include "core/sync/sync_store.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

using nlohmann::json;

TEST(SyncValuesEqual, IntegersNeverEqualFloats) {
    struct Case {
        json a;
        json b;
        bool equal;
    };
    // The == of nlohmann takes 2 and 2.0 as equal, so it cannot stand in for this rule. The rule
    // also reaches into arrays and objects, while signed and unsigned 2 stay equal and key order
    // does not matter.
    const std::vector<Case> cases{
        {json(2), json(2.0), false},
        {json(2), json(std::uint64_t{2}), true},
        {json(-2), json(std::uint64_t{2}), false},
        {json(0.5), json(0.5), true},
        {json::array({1, "a"}), json::array({1.0, "a"}), false},
        {json::array({1, "a"}), json::array({std::uint64_t{1}, "a"}), true},
        {json::array({1}), json::array({1, 1}), false},
        {json{{"a", 1}, {"b", json::array({true})}}, json{{"b", json::array({true})}, {"a", 1}}, true},
        {json{{"a", 1}}, json{{"a", 1.0}}, false},
        {json{{"a", 1}}, json{{"b", 1}}, false},
        {json("none"), json(nullptr), false},
        {json(false), json(nullptr), false},
        {json("é"), json("é"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sync_values_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
        EXPECT_EQ(sync_values_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
    }
}

// The row texts agree byte for byte with Python's compact, sorted, non-ASCII JSON for values
// whose numbers need no exponent.
TEST(SyncRowTexts, MatchPythonsSortedCompactJson) {
    std::string controls;
    for (char c = 1; c < 0x20; ++c) controls += c;
    SyncFields fields;
    fields["title"] = {json("Zażółć \"gęślą\" \\ jaźń " + controls + "\x7f \u2028 日本"), 5};
    fields["position"] = {json{{"progress", 0.123457}, {"offset", 12}, {"chapter", "t/ch1.xhtml"}}, -9};
    fields["series"] = {json::array({"Dune", 2}), 9'223'372'036'854'775'807};
    fields["f:aa"] = {json{{"size", 100}, {"ext", "EPUB"}, {"protection", "none"}, {"format", "epub"}}, 1};
    // Keys sort by code point, so the inner ones come out as B, a, z, é.
    fields["Ä"] = {json{{"z", nullptr}, {"B", false}, {"a", json::array()}, {"é", json::object()}}, 0};
    fields["rating"] = {json(-0.5), 2};
    const std::set<std::string> dirty{"title", "Ä", "f:aa", "series"};

    // The control characters include a newline, but it is escaped within the JSON text, so the
    // script still finds the two texts on two lines.
    const std::string ours = sync_fields_text(fields) + "\n" + sync_dirty_text(dirty) + "\n";
    const std::string script = R"(
import json, sys
lines = sys.stdin.buffer.read().decode("utf-8").split("\n")
for line in lines[:2]:
    sys.stdout.buffer.write(json.dumps(json.loads(line), sort_keys=True, separators=(",", ":"),
                                       ensure_ascii=False).encode("utf-8") + b"\n")
)";
    EXPECT_EQ(testing::run_python(script, ours), ours);
}

}  // namespace
}  // namespace lekta
