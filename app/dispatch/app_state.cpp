/*
 * Keeps the path of each open file id behind one mutex, so threads may share it. Opening an id
 * again replaces its path, and a lookup returns a copy that outlives the entry.
 */
#include "app/dispatch/app_state.hpp"

namespace lekta::app {

void OpenBooks::open(std::int64_t file_id, std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    paths_[file_id] = std::move(path);
}

std::optional<std::filesystem::path> OpenBooks::find(std::int64_t file_id) const {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(file_id);
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

void OpenBooks::close(std::int64_t file_id) {
    std::lock_guard lock(mutex_);
    paths_.erase(file_id);
}

}  // namespace lekta::app
