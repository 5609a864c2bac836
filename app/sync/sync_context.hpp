#pragma once

// Everything a sync round works with: the library, the managed `Sync`, where its events go and
// how it reaches the account. The program makes one at setup; tests make one per library.

#include <functional>
#include <memory>

#include "app/account/account_access.hpp"
#include "app/dispatch/app_state.hpp"
#include "app/dispatch/sync_state.hpp"
#include "core/db/library.hpp"

namespace lekta::app {

struct SyncContext {
    SharedLibrary library;
    std::shared_ptr<Sync> sync;
    std::shared_ptr<EventSink> events;  // none: events are stored but go nowhere
    // The account as the next step reaches it, asked again at every step that needs it, so
    // that a server connected meanwhile is the one used.
    std::function<AccountAccess()> account;

    // emit_sync_event through this context's sink.
    void report(const SyncStatus& status, bool changed) const;
    // The sync clock now, ms.
    std::int64_t clock() const;
};

}  // namespace lekta::app
