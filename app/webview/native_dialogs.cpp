/*
 * Shows the desktop's file choosers for opening and saving. Both methods set up a chooser from
 * their options and pass it to run_chooser, which returns at once; the answer arrives through the
 * callback when the user closes the dialog. Cancelling gives an empty list for open and nullopt
 * for save. As with other GTK calls, this belongs on the UI thread.
 */
#include <gtk/gtk.h>

#include <filesystem>

#include "webview/dialogs.hpp"

namespace lekta::webview {

// Builds a pattern that matches an extension in either case, since GTK compares the letters of a
// pattern as written. "mp3" becomes "*.[mM][pP]3": each ASCII letter turns into a pair, while
// digits and non-ASCII bytes have lower equal to upper and are copied as they are.
std::string extension_glob(std::string_view extension) {
    std::string glob = "*.";
    for (char c : extension) {
        char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (lower != upper) {
            glob += '[';
            glob += lower;
            glob += upper;
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Brackets make a wildcard stand for itself, so "a*" gives "*.[aA][*]".
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_glob(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

// Returns local paths only: GTK leaves out files that have none, so the list can be empty even
// after the user accepted. Both the list and its strings belong to the caller, hence the two
// frees.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
        paths.emplace_back(static_cast<char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(files);
    return paths;
}

// Shows `chooser` and calls `done` with the response; the chooser is released afterwards.
void run_chooser(GtkFileChooserNative* chooser, std::function<void(GtkFileChooser*, bool)> done) {
    // A signal handler receives a single plain pointer, so the function moves to the heap and the
    // handler deletes it. That relies on one response per chooser.
    auto* callback = new std::function<void(GtkFileChooser*, bool)>(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         // The callback runs before the chooser is released because it reads the
                         // chosen names from it. A response other than accept, such as closing the
                         // dialog, counts as cancelling.
                         auto* cb = static_cast<std::function<void(GtkFileChooser*, bool)>*>(data);
                         (*cb)(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
                         delete cb;
                         // Drops the reference that gtk_file_chooser_native_new gave; nothing else
                         // here releases the chooser.
                         g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Keeps no state: what a dialog needs later travels in its callback, so this object may go away
// while a dialog is open.
class NativeDialogs final : public Dialogs {
public:
    void open(GtkWindow* parent, const OpenDialogOptions& options,
              std::function<void(std::vector<std::string>)> done) override {
        GtkFileChooserAction action =
            options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
        auto* file_chooser = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
        if (!options.directory) add_filters(file_chooser, options.filters);
        if (options.default_path) {
            std::filesystem::path path(*options.default_path);
            // With an error code the check does not throw; a path that cannot be examined counts
            // as no directory. A directory is opened as the current folder, while another path is
            // preselected as a file.
            std::error_code error;
            if (std::filesystem::is_directory(path, error))
                gtk_file_chooser_set_current_folder(file_chooser, path.c_str());
            else
                gtk_file_chooser_set_filename(file_chooser, path.c_str());
        }
        run_chooser(chooser, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
            done(accepted ? chosen_paths(c) : std::vector<std::string>{});
        });
    }

    void save(GtkWindow* parent, const SaveDialogOptions& options,
              std::function<void(std::optional<std::string>)> done) override {
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        auto* file_chooser = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        add_filters(file_chooser, options.filters);
        if (options.default_path) {
            std::filesystem::path path(*options.default_path);
            // Folder and name are set separately because the file need not exist yet.
            // "/home/a/notes.txt" opens "/home/a" and proposes "notes.txt"; a bare "notes.txt"
            // sets only the name, and "/home/a/" only the folder.
            if (path.has_parent_path() && path.is_absolute())
                gtk_file_chooser_set_current_folder(file_chooser, path.parent_path().c_str());
            if (path.has_filename()) gtk_file_chooser_set_current_name(file_chooser, path.filename().c_str());
        }
        run_chooser(chooser, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
            std::optional<std::string> chosen;
            if (accepted) {
                auto paths = chosen_paths(c);
                // An accepted choice without a local path leaves `chosen` empty and so looks like
                // a cancelled one.
                if (!paths.empty()) chosen = std::move(paths.front());
            }
            done(std::move(chosen));
        });
    }
};

}  // namespace

std::shared_ptr<Dialogs> make_native_dialogs() { return std::make_shared<NativeDialogs>(); }

}  // namespace lekta::webview
