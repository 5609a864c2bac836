#pragma once

// The sync state as the page sees it, and its JSON form: an object whose first member "state"
// names the variant, followed by the variant's own members.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lekta::app {

struct SyncUnavailable {
    bool operator==(const SyncUnavailable&) const = default;
};
struct SyncOff {
    bool operator==(const SyncOff&) const = default;
};
struct SyncOtherAccount {
    bool operator==(const SyncOtherAccount&) const = default;
};
// A round is busy: the number of the file being moved and of the files to move; both 0 while
// records are exchanged.
struct SyncWorking {
    std::uint64_t file = 0;
    std::uint64_t of = 0;
    bool operator==(const SyncWorking&) const = default;
};
// The last round finished: the sync clock of its last exchange in whole seconds, and its note.
struct SyncDone {
    std::uint64_t at = 0;
    std::optional<std::string> note;
    bool operator==(const SyncDone&) const = default;
};
struct SyncFailed {
    std::string error;
    bool operator==(const SyncFailed&) const = default;
};

using SyncStatus = std::variant<SyncUnavailable, SyncOff, SyncOtherAccount, SyncWorking, SyncDone, SyncFailed>;

// {"state":"unavailable"}, {"state":"working","file":n,"of":n}, {"state":"done","at":n,"note":...},
// {"state":"failed","error":"..."}, compact.
std::string sync_status_json(const SyncStatus& status);

}  // namespace lekta::app
