/*
 * Passes status events and clock reads on to the shared Sync, with a sink that drops events when
 * the context has none.
 */
#include "app/sync/sync_context.hpp"

#include "core/sync/sync_clock.hpp"

namespace lekta::app {

namespace {

class NoEvents final : public EventSink {
public:
    void emit(const std::string&, const std::string&) override {}
};

}  // namespace

void SyncContext::report(const SyncStatus& status, bool changed) const {
    // Lives only for this call.
    NoEvents nowhere;
    emit_sync_event(*sync, events ? *events : static_cast<EventSink&>(nowhere), status, changed);
}

std::int64_t SyncContext::clock() const { return read_sync_clock(sync->clock_offset()); }

}  // namespace lekta::app
