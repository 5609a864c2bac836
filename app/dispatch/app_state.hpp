#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/library.hpp"
#include "plugin/calibre_bridge.hpp"

namespace lekta::app {

// Where events for the page go: the window, or stderr in tools that run without one.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Any thread; `payload_json` is a JSON text.
    virtual void emit(const std::string& name, const std::string& payload_json) = 0;
};

// Book files opened for reading, by file id (negative ids are borrowed books).
class OpenBooks {
public:
    void open(std::int64_t file_id, std::filesystem::path path);
    std::optional<std::filesystem::path> find(std::int64_t file_id) const;
    void close(std::int64_t file_id);

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::filesystem::path> paths_;
};

// The managed application state every command takes.
struct AppState {
    std::shared_ptr<EventSink> events;
    plugin::MetadataSource metadata_source;
    SharedLibrary library_handle;
    OpenBooks open_books;
    // When setup began: a temporary file older than this that no process holds was left by
    // work that stopped halfway.
    std::filesystem::file_time_type started{};
};

}  // namespace lekta::app
