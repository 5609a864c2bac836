#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace lekta::webview {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot, compared without regard to case
};

struct OpenDialogOptions {
    std::string title;
    std::optional<std::string> default_path;
    bool directory = false;
    bool multiple = false;
    std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
    std::string title;
    std::optional<std::string> default_path;  // a file name, or a path whose folder is opened
    std::vector<FileFilter> filters;
};

// The native file and folder choosers the page opens. Both are called on the UI thread and
// call `done` once, later, on the UI thread: with the chosen absolute paths (none when the
// user cancelled), or the chosen path of a save (nullopt when cancelled).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void open(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done) = 0;
    virtual void save(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) = 0;
};

// The desktop's own choosers (GtkFileChooserNative).
std::shared_ptr<Dialogs> make_native_dialogs();

// A glob that matches names ending in "." and `extension` in any letter case ("*.[eE][pP][uU][bB]").
std::string extension_glob(std::string_view extension);

}  // namespace lekta::webview
