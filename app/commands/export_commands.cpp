/*
 * Copies book files out of the library, either one file to a path the caller names (export_file)
 * or all files of several books into a folder (export_books). The single export stops at its first
 * error and answers with a note or null. The folder export loads the books and checks the folder
 * first, then sends each file through export_one, which writes a temporary copy and has
 * publish_export find it a free name. From that point failures are collected in an ExportReport,
 * so one bad file does not stop the rest.
 */
#include "app/commands/export_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <span>

#include "app/commands/books_by_id.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/books/book_export.hpp"
#include "core/library/book_loading.hpp"
#include "core/books/epub_write.hpp"
#include "core/base/step_hook.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

constexpr std::string_view kFileGoneText = "this book no longer has that file";

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A file-system failure's own text, without the "io error: " of its display form.
std::string reason_of(const CoreError& error) {
    return error.kind == CoreError::Kind::Io ? error.message : core_error_to_string(error);
}

// Running result of one export_books call: files counts the published copies, problems holds a
// line for each file that failed, and notes holds what write_epub_copy had to say about copies
// that did get published.
struct ExportReport {
    std::int64_t files = 0;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

void export_one(const Book& book, const BookFile& file, const std::filesystem::path& folder, std::string_view stem,
                ExportReport& report) {
    const std::string ext = export_extension(file.path);
    // Records the failure and lets export_one return, so the caller goes on with the next file.
    // For the title Emma, the extension epub and an Io error with the message disk full, the line
    // reads "Emma" (EPUB): disk full.
    auto problem = [&](const CoreError& error) {
        report.problems.push_back("\"" + book.metadata.title + "\" (" + upper_ascii(ext) + "): " + reason_of(error));
    };
    // Written under a temporary name and published only once complete, so that an export
    // stopped halfway leaves no empty or partial file under a book's name.
    auto copy = TemporaryFile::create(folder);
    if (!copy) return problem(copy.error());
    auto written = write_epub_copy(book, file, copy->path());
    if (!written) return problem(written.error());
    reached_step("export copy written");
    if (auto published = publish_export(*copy, folder, stem, ext); !published) return problem(published.error());
    ++report.files;
    if (*written) report.notes.push_back(std::move(**written));
}

CommandReply export_file(const CommandContext& context) {
    auto book_id = context.args.integer("bookId");
    if (!book_id) return error_reply(book_id.error());
    auto file_id = context.args.integer("fileId");
    if (!file_id) return error_reply(file_id.error());
    auto dest = context.args.file_path("dest");
    if (!dest) return error_reply(dest.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto note = with_library(**state, context.sync.get(),
                             [&](Library& library) -> std::expected<std::optional<std::string>, std::string> {
        auto loaded = load_book(library, *book_id);
        if (!loaded) return std::unexpected(core_error_to_string(loaded.error()));
        if (!*loaded) return std::unexpected(book_not_found_text(*book_id));
        const Book& book = **loaded;
        // The file is sought among this book's own files, so an id that belongs to another book
        // gets the same answer as one that is gone.
        const auto file = std::find_if(book.files.begin(), book.files.end(),
                                       [&](const BookFile& f) { return f.id == *file_id; });
        if (file == book.files.end()) return std::unexpected(std::string(kFileGoneText));
        auto written = export_book_to(book, *file, *dest, library.folder.value_or(std::filesystem::path()));
        if (!written) return std::unexpected(core_error_to_string(written.error()));
        return std::move(*written);
    });
    return reply_with(note, [](JsonWriter& out, const std::optional<std::string>& text) {
        if (text) out.string(*text);
        else out.null();
    });
}

CommandReply export_books(const CommandContext& context) {
    auto ids = context.args.integers("ids");
    if (!ids) return error_reply(ids.error());
    auto folder_path = context.args.file_path("folder");
    if (!folder_path) return error_reply(folder_path.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    const std::filesystem::path& folder = *folder_path;
    auto report = with_library(**state, context.sync.get(),
                               [&](Library& library) -> std::expected<ExportReport, std::string> {
        auto books = load_books_by_id(library, *ids);
        if (!books) return std::unexpected(books.error());
        // Must come before the clean-up and the writing below, so that a refused folder has
        // nothing removed from it or added to it.
        auto outside = check_folder_outside_library(folder, library.folder.value_or(std::filesystem::path()));
        if (!outside) return std::unexpected(core_error_to_string(outside.error()));
        // What an export stopped halfway left here before this process started.
        remove_stale_temporary_files(folder, (*state)->started);
        ExportReport report;
        for (const Book& book : *books) {
            // One stem serves all files of the book: an epub and a pdf differ by extension, while
            // two epubs are told apart by the number publish_export adds.
            const std::string stem = book_file_stem(book);
            for (const BookFile& file : book.files) export_one(book, file, folder, stem, report);
        }
        return report;
    });
    return reply_with(report, [](JsonWriter& out, const ExportReport& r) {
        out.begin_object()
            .key("files").integer(r.files)
            .key("problems").string_array(r.problems)
            .key("notes").string_array(r.notes)
            .end_object();
    });
}

}  // namespace

std::string export_extension(std::string_view stored_path) {
    const std::filesystem::path path{std::string(stored_path)};
    const std::string name = path.filename().native();
    // Without this test ".." would have its last full stop at index 1 and give an empty extension
    // instead of "bin".
    if (name.empty() || name == "." || name == "..") return "bin";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "bin";
    // For "Emma.Vol1.EPUB" the last full stop is at 9, and the text from 10 on gives "epub".
    // lossy_utf8 comes first because the bytes of a file name need not be valid UTF-8.
    return unicode_lower(lossy_utf8(name.substr(dot + 1)));
}

CoreResult<std::filesystem::path> publish_export(TemporaryFile& copy, const std::filesystem::path& folder,
                                                 std::string_view stem, std::string_view ext) {
    // Ends at the first free name or on an error; a false from publish_new means the name is
    // taken. The name is rebuilt from stem each round, so suffixes do not pile up: with
    // "Emma.epub" and "Emma (2).epub" present, n = 3 gives "Emma (3).epub".
    for (std::uint64_t n = 1;; ++n) {
        std::string name(stem);
        if (n > 1) name += " (" + std::to_string(n) + ")";
        name += ".";
        name += ext;
        std::filesystem::path candidate = folder / name;
        // Publishing itself tells whether the name was free. A separate look beforehand would
        // leave a gap in which another program could take the name.
        auto published = copy.publish_new(candidate);
        if (!published) return std::unexpected(std::move(published.error()));
        if (*published) return candidate;
    }
}

void register_export_commands(CommandTable& table) {
    table.add("export_file", RunsOn::Pool, export_file);
    table.add("export_books", RunsOn::Pool, export_books);
}

}  // namespace lekta::app
