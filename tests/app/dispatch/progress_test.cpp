/*
 * Checks the emit_progress that finds its sink in the AppState: it reports success when an event
 * went out and an error text when there is no sink.
 */
#include "app/dispatch/progress.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lekta::app {
namespace {

class Recorded : public EventSink {
public:
    // Name and payload joined by a space, so one string comparison covers both.
    void emit(const std::string& name, const std::string& payload_json) override { sent.push_back(name + " " + payload_json); }
    std::vector<std::string> sent;
};

TEST(Progress, SendsDoneAndTotalInThisOrder) {
    AppState state;
    // Kept under its own type as well, so the recorded events can be read after the state shares
    // the sink.
    auto events = std::make_shared<Recorded>();
    state.events = events;
    EXPECT_TRUE(emit_progress(state, "backup-progress", 3, 10));
    EXPECT_TRUE(emit_progress(state, "calibre-import-progress", 0, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(events->sent, (std::vector<std::string>{R"(backup-progress {"done":3,"total":10})",
                                                      R"(calibre-import-progress {"done":0,"total":18446744073709551615})"}));
}

TEST(Progress, WithoutAWindowTheFailureIsTheCallers) {
    // The state's events are left unset here.
    AppState state;
    EXPECT_EQ(emit_progress(state, "backup-progress", 1, 2),
              std::unexpected(std::string("events cannot reach the page: no window")));
}

}  // namespace
}  // namespace lekta::app
