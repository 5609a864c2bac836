/*
 * Checks how a sync status is written as JSON and when a change of status becomes a "sync" event.
 * Sync holds the current status; emit_sync_event compares the new one with it, stores it and tells
 * the sink. A recording sink shows which calls were sent, a throwing one that the status is kept
 * regardless.
 */
#include "app/dispatch/sync_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lekta::app {
namespace {

class Recorder final : public EventSink {
public:
    void emit(const std::string& name, const std::string& payload) override { events.push_back(name + " " + payload); }
    std::vector<std::string> events;
};

TEST(SyncStatusJson, StateFirstThenTheVariantsMembers) {
    // The file count uses the largest 64-bit number to show that no digit is lost. A missing note
    // is written as null rather than left out, and quotes inside an error text are escaped.
    const std::vector<std::pair<SyncStatus, std::string>> cases{
        {SyncUnavailable{}, R"({"state":"unavailable"})"},
        {SyncOff{}, R"({"state":"off"})"},
        {SyncOtherAccount{}, R"({"state":"other_account"})"},
        {SyncWorking{2, 18'446'744'073'709'551'615u}, R"({"state":"working","file":2,"of":18446744073709551615})"},
        {SyncDone{1'700'000'000, std::nullopt}, R"({"state":"done","at":1700000000,"note":null})"},
        {SyncDone{5, "One file is larger than 95 MB and stays on this device."},
         R"({"state":"done","at":5,"note":"One file is larger than 95 MB and stays on this device."})"},
        {SyncFailed{"database error: \"x\""}, R"({"state":"failed","error":"database error: \"x\""})"},
    };
    for (const auto& [status, json] : cases) EXPECT_EQ(sync_status_json(status), json);
}

TEST(SyncEvent, SentWhenTheStatusChangesOrTheLibraryChanged) {
    Sync sync;
    Recorder events;
    // A new Sync starts as unavailable, which is why the first call below counts as no change.
    EXPECT_EQ(current_sync_status(sync), SyncStatus{SyncUnavailable{}});

    emit_sync_event(sync, events, SyncUnavailable{}, false);  // equal, nothing changed: nothing sent
    emit_sync_event(sync, events, SyncWorking{0, 0}, false);
    emit_sync_event(sync, events, SyncWorking{0, 0}, false);  // equal working values
    emit_sync_event(sync, events, SyncWorking{0, 0}, true);   // the library changed: sent anyway
    emit_sync_event(sync, events, SyncDone{7, std::nullopt}, false);
    emit_sync_event(sync, events, SyncDone{7, "note"}, false);  // a note differs from none
    emit_sync_event(sync, events, SyncDone{7, "note"}, false);
    // Seven calls give four events. "changed" repeats the library flag passed in, so it stays
    // false when only the status moved, as from working to done.
    EXPECT_EQ(events.events, (std::vector<std::string>{
                                 R"(sync {"status":{"state":"working","file":0,"of":0},"changed":false})",
                                 R"(sync {"status":{"state":"working","file":0,"of":0},"changed":true})",
                                 R"(sync {"status":{"state":"done","at":7,"note":null},"changed":false})",
                                 R"(sync {"status":{"state":"done","at":7,"note":"note"},"changed":false})",
                             }));
    EXPECT_EQ(current_sync_status(sync), SyncStatus(SyncDone{7, "note"}));
}

TEST(SyncEvent, AFailingSinkDoesNotStopTheStatus) {
    class Throwing final : public EventSink {
    public:
        void emit(const std::string&, const std::string&) override { throw std::runtime_error("no window"); }
    } events;
    // The exception must not leave emit_sync_event, as it would fail the test, and the new status
    // must be stored although nobody received it.
    Sync sync;
    emit_sync_event(sync, events, SyncOff{}, false);
    EXPECT_EQ(current_sync_status(sync), SyncStatus{SyncOff{}});
}

}  // namespace
}  // namespace lekta::app
