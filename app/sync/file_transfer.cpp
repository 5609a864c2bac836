#include "app/sync/file_transfer.hpp"

namespace lekta::app {

std::expected<bool, std::string> transfer_files(TransferState&, const SyncContext&, const std::string&) {
    // Files and covers do not travel yet: nothing is ever left to move.
    return false;
}

}  // namespace lekta::app
