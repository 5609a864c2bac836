/*
 * Checks the exact JSON text that emit_progress hands to an event sink given by pointer, and that
 * a null sink is accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/dispatch/progress_events.hpp"

namespace lekta::app {
namespace {

class RecordingEvents : public EventSink {
public:
    void emit(const std::string& name, const std::string& payload_json) override { sent.emplace_back(name, payload_json); }
    // Pairs of name and payload, in the order they were emitted.
    std::vector<std::pair<std::string, std::string>> sent;
};

TEST(ProgressEvents, PayloadIsTheCompactPairInOrder) {
    RecordingEvents events;
    emit_progress(&events, "backup-progress", 3, 10);
    // The largest 64-bit number, 2^64 - 1, must keep every digit. Passed through a double it would
    // round up to end in 616.
    emit_progress(&events, "calibre-import-progress", 0, 18446744073709551615ull);
    emit_progress(nullptr, "backup-progress", 1, 1);  // no page: nothing happens
    ASSERT_EQ(events.sent.size(), 2u);
    EXPECT_EQ(events.sent[0], std::make_pair(std::string("backup-progress"), std::string(R"({"done":3,"total":10})")));
    EXPECT_EQ(events.sent[1].second, R"({"done":0,"total":18446744073709551615})");
}

}  // namespace
}  // namespace lekta::app
