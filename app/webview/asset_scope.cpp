/*
 * Decides which files may be served from disk and under what content type. Folders are stored in
 * resolved form, and each request is resolved the same way before the two are compared, so links
 * and ".." cannot make a path look as if it lay inside. A mutex guards the folder list, which lets
 * folders be added while requests are being answered.
 */
#include "webview/asset_scope.hpp"

#include <gio/gio.h>

#include <system_error>

namespace lekta::webview {

namespace fs = std::filesystem;

// Compares whole components, so "/srv/books2" is not within "/srv/books", while a folder is within
// itself. It works on the text alone: callers must pass resolved paths.
bool path_is_within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A trailing separator of the folder shows up as an empty last component.
        if (f->empty() && std::next(f) == folder.end()) return true;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

WebviewResult<void> AssetScope::allow(const fs::path& folder) {
    if (!folder.is_absolute())
        return std::unexpected(WebviewError{400, "asset folder is not absolute: " + folder.string()});
    std::error_code error;
    // The weak form accepts a folder that does not exist yet, resolving the part that does.
    fs::path canonical = fs::weakly_canonical(folder, error);
    if (error) return std::unexpected(WebviewError{500, "asset folder: " + error.message()});
    std::lock_guard lock(mutex_);
    folders_.push_back(canonical.lexically_normal());
    return {};
}

WebviewResult<fs::path> AssetScope::resolve(std::string_view requested) const {
    // A zero byte would end the path early in the system calls, so the file opened would differ
    // from the one named.
    if (requested.empty() || requested.front() != '/' || requested.find('\0') != std::string_view::npos)
        return std::unexpected(WebviewError{400, "asset path is not absolute"});
    std::error_code error;
    // Needs an existing file, so a missing one ends as 404 before the folders are consulted.
    fs::path canonical = fs::canonical(fs::path(requested), error);
    if (error) return std::unexpected(WebviewError{404, "asset not found"});
    bool allowed = false;
    {
        std::lock_guard lock(mutex_);
        for (const fs::path& folder : folders_) {
            if (path_is_within(canonical, folder)) {
                allowed = true;
                break;
            }
        }
    }
    if (!allowed) return std::unexpected(WebviewError{403, "asset path is outside the allowed folders"});
    // The overload with an error code returns false instead of throwing, so a failed query is
    // refused like a directory.
    if (!fs::is_regular_file(canonical, error))
        return std::unexpected(WebviewError{403, "asset path is not a file"});
    return canonical;
}

std::string content_type_for_file(const fs::path& path) {
    std::string fallback = "application/octet-stream";
    // Guesses from the name alone, as no file data is passed. Both returned strings belong to this
    // function and are freed here.
    gchar* type = g_content_type_guess(path.filename().c_str(), nullptr, 0, nullptr);
    if (!type) return fallback;
    gchar* mime = g_content_type_get_mime_type(type);
    g_free(type);
    if (!mime) return fallback;
    std::string result = mime;
    g_free(mime);
    return result;
}

}  // namespace lekta::webview
