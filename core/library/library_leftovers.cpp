#include "core/library/library_leftovers.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/temporary_file.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

namespace {

bool is_digest(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digest a stored copy's name starts with, when the name has that form.
std::optional<std::string_view> digest_of_name(std::string_view name) {
    if (name.size() < 65 || name[64] != '.') return std::nullopt;
    const auto digest = name.substr(0, 64);
    if (!is_digest(digest)) return std::nullopt;
    return digest;
}

// A file that may be left over, with the key that tells whether anything refers to it: a
// stored copy's digest, a cover's book uuid.
struct Candidate {
    std::filesystem::path path;
    std::string key;
};

// The one number the query gives, as a truth value.
template <typename... Values>
CoreResult<bool> query_flag(Database& db, std::string_view sql, const Values&... values) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    auto found = statement->column_int64(0);
    if (!found) return std::unexpected(std::move(found.error()));
    return *found != 0;
}

// The texts in the first column of every row the query gives.
CoreResult<std::unordered_set<std::string>> query_texts(Database& db, std::string_view sql) {
    std::unordered_set<std::string> texts;
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto walked = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto text = row.column_text(0);
        if (!text) return std::unexpected(std::move(text.error()));
        texts.insert(std::move(*text));
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return texts;
}

bool is_import_cover_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool older_regular_file(const std::filesystem::directory_entry& entry, std::filesystem::file_time_type started) {
    std::error_code ec;
    return entry.is_regular_file(ec) && !ec && entry.last_write_time(ec) < started && !ec;
}

CoreResult<bool> cover_in_use(Database& db, const Candidate& cover) {
    return query_flag(db,
                      "SELECT EXISTS (SELECT 1 FROM books WHERE uuid = ?1 OR instr(cover_path, ?2) > 0)\n"
                      "    OR EXISTS (SELECT 1 FROM removed_books WHERE uuid = ?1 OR instr(book, ?2) > 0)\n"
                      "    OR EXISTS (SELECT 1 FROM sync_covers WHERE instr(path, ?2) > 0)",
                      cover.key, cover.path.filename().native());
}

}  // namespace

CoreResult<bool> stored_copy_in_use(Database& db, std::string_view sha256) {
    // The removed-book records and the sync journal keep digests inside JSON texts; a digest
    // is 64 hexadecimal digits, so finding it anywhere in them is a sure enough reference.
    return query_flag(db,
                      "SELECT EXISTS (SELECT 1 FROM files WHERE sha256 = ?1)\n"
                      "    OR EXISTS (SELECT 1 FROM removed_books WHERE instr(files, ?1) > 0)\n"
                      "    OR EXISTS (SELECT 1 FROM sync_items WHERE instr(fields, ?1) > 0)",
                      sha256);
}

CoreResult<SweptLeftovers> sweep_library_leftovers(Library& library, std::filesystem::file_time_type started) {
    SweptLeftovers swept;
    if (!library.folder) return swept;
    const auto books = *library.folder / "books";
    const auto covers = *library.folder / "covers";
    swept.temporary_files += remove_stale_temporary_files(books, started);
    swept.temporary_files += remove_stale_temporary_files(covers, started);

    std::vector<Candidate> copies;
    std::error_code ec;
    for (std::filesystem::directory_iterator folder(books, ec), end; !ec && folder != end; folder.increment(ec)) {
        const std::string name = folder->path().filename().native();
        std::error_code entry_ec;
        if (name.size() != 2 || !folder->is_directory(entry_ec)) continue;
        swept.temporary_files += remove_stale_temporary_files(folder->path(), started);
        for (std::filesystem::directory_iterator file(folder->path(), entry_ec); !entry_ec && file != end;
             file.increment(entry_ec)) {
            const std::string file_name = file->path().filename().native();
            const auto digest = digest_of_name(file_name);
            if (digest && digest->starts_with(name) && older_regular_file(*file, started))
                copies.push_back({file->path(), std::string(*digest)});
        }
    }
    std::vector<Candidate> cover_files;
    for (std::filesystem::directory_iterator file(covers, ec), end; !ec && file != end; file.increment(ec)) {
        const std::string name = file->path().filename().native();
        const auto dot = name.find('.');
        if (dot == 36 && is_import_cover_uuid(std::string_view(name).substr(0, 36)) && older_regular_file(*file, started))
            cover_files.push_back({file->path(), name.substr(0, 36)});
    }
    if (copies.empty() && cover_files.empty()) return swept;

    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    // Most copies are found among the file rows at once, without a search through JSON texts.
    auto listed = query_texts(db, "SELECT sha256 FROM files UNION ALL SELECT path FROM files");
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (const Candidate& copy : copies) {
        if (listed->contains(copy.key) || listed->contains(to_stored_path(*library.folder, copy.path))) continue;
        auto in_use = stored_copy_in_use(db, copy.key);
        if (!in_use) return std::unexpected(std::move(in_use.error()));
        if (!*in_use && ::unlink(copy.path.c_str()) == 0) ++swept.unreferenced_copies;
    }
    auto uuids = query_texts(db, "SELECT uuid FROM books UNION ALL SELECT uuid FROM removed_books");
    if (!uuids) return std::unexpected(std::move(uuids.error()));
    for (const Candidate& cover : cover_files) {
        if (uuids->contains(cover.key)) continue;
        auto in_use = cover_in_use(db, cover);
        if (!in_use) return std::unexpected(std::move(in_use.error()));
        if (!*in_use && ::unlink(cover.path.c_str()) == 0) ++swept.unreferenced_covers;
    }
    if (auto ended = transaction->rollback(); !ended) return std::unexpected(std::move(ended.error()));
    return swept;
}

}  // namespace lekta
