#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "webview/error.hpp"

namespace lekta::webview {

// The folders whose files the asset: scheme may serve. Every check is made on the canonical
// path of the requested file, so ".." segments and symbolic links cannot leave a folder.
// Safe to use from any thread.
class AssetScope {
public:
    // Allows `folder` and everything below it. The folder need not exist yet.
    WebviewResult<void> allow(const std::filesystem::path& folder);

    // The canonical path of the existing regular file that an absolute `requested` path names,
    // when it lies inside an allowed folder; 400 for a path that is not absolute, 404 for a
    // missing file, 403 for one outside every allowed folder or not a regular file.
    WebviewResult<std::filesystem::path> resolve(std::string_view requested) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
};

// Whether `path` is `folder` or lies below it, comparing whole components of two
// lexically normal paths ("/lib" does not contain "/library").
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The MIME type of a file, from its name's extension.
std::string content_type_for_file(const std::filesystem::path& path);

}  // namespace lekta::webview
