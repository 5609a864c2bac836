/*
 * Turns a status into one JSON object: sync_status_json writes the braces, and the visitor writes
 * the members of the alternative that the variant holds.
 */
#include "app/dispatch/sync_status.hpp"

#include "core/base/json_writer.hpp"

namespace lekta::app {

namespace {

// There is no catch-all overload, so an alternative added to SyncStatus does not compile until its
// members are written here.
struct WriteStatus {
    JsonWriter& out;
    void operator()(const SyncUnavailable&) const { out.key("state").string("unavailable"); }
    void operator()(const SyncOff&) const { out.key("state").string("off"); }
    void operator()(const SyncOtherAccount&) const { out.key("state").string("other_account"); }
    void operator()(const SyncWorking& working) const {
        out.key("state").string("working").key("file").unsigned_integer(working.file);
        out.key("of").unsigned_integer(working.of);
    }
    void operator()(const SyncDone& done) const {
        out.key("state").string("done").key("at").unsigned_integer(done.at).key("note").optional_string(done.note);
    }
    void operator()(const SyncFailed& failed) const { out.key("state").string("failed").key("error").string(failed.error); }
};

}  // namespace

std::string sync_status_json(const SyncStatus& status) {
    JsonWriter out;
    out.begin_object();
    std::visit(WriteStatus{out}, status);
    out.end_object();
    return out.take();
}

}  // namespace lekta::app
