#include "core/library/library_leftovers.hpp"

#include <unistd.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/folder_entries.hpp"
#include "core/base/temporary_file.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

namespace {

bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    // Every digit is looked at, with no branch for each, so that the compiler checks many at a
    // time: the sweep asks this of every file in books/.
    unsigned char other = 0;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        other |= static_cast<unsigned char>(code - '0') > 9 && static_cast<unsigned char>(code - 'a') > 5;
    }
    return other == 0;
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

// One prepared question with a yes-or-no answer, asked again for each candidate.
class Question {
public:
    static CoreResult<Question> prepare(Database& db, std::string_view sql) {
        auto statement = db.prepare(sql);
        if (!statement) return std::unexpected(std::move(statement.error()));
        return Question(std::move(*statement));
    }

    template <typename... Values>
    CoreResult<bool> ask(const Values&... values) {
        statement_.reset();
        if (auto bound = statement_.bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
        if (auto row = statement_.step_row(); !row) return std::unexpected(std::move(row.error()));
        auto found = statement_.column_int64(0);
        if (!found) return std::unexpected(std::move(found.error()));
        return *found != 0;
    }

private:
    explicit Question(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

// The texts of one width that a query gives (the file rows' digests, the books' uuids), read
// at once so that each file met on a walk is judged without a look-up of its own. SQLite finds
// no file's key equal to a value of another width or to one that is not a text (a blob, a
// NULL), so neither is kept.
template <std::size_t Width>
class KeySet {
public:
    static CoreResult<KeySet> read(Statement& query) {
        KeySet set;
        for (;;) {
            auto row = query.step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            if (!query.column_is_text(0)) continue;
            auto key = query.column_text_view(0);
            if (!key) return std::unexpected(std::move(key.error()));
            if (key->size() == Width) set.keys_.insert(set.keys_.end(), key->begin(), key->end());
        }
        // The views point into keys_, whole by now; a moved vector keeps its buffer.
        const std::string_view keys(set.keys_.data(), set.keys_.size());
        set.index_.reserve(keys.size() / Width);
        for (std::size_t at = 0; at < keys.size(); at += Width) set.index_.insert(keys.substr(at, Width));
        return set;
    }

    bool contains(std::string_view key) const { return index_.contains(key); }

private:
    std::vector<char> keys_;
    std::unordered_set<std::string_view> index_;
};

// The one number the query gives, as a truth value.
template <typename... Values>
CoreResult<bool> query_flag(Database& db, std::string_view sql, const Values&... values) {
    auto question = Question::prepare(db, sql);
    if (!question) return std::unexpected(std::move(question.error()));
    return question->ask(values...);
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

bool older_regular_file(const std::filesystem::path& path, std::filesystem::file_time_type started) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) && !ec &&
           std::filesystem::last_write_time(path, ec) < started && !ec;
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

    // Copies and covers are judged under the write lock. Most are found among the keys the
    // database holds (the file rows' digests, the books' uuids), read once when the first file
    // to judge is met, and never looked at again; only the rest is. Asking the database about
    // every file, or the file system for every file's age, or building a path for every file,
    // would cost more than the rest of a start on a large library. Each folder is listed once,
    // for its temporary files too.
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto listed_digests = db.prepare("SELECT sha256 FROM files");
    if (!listed_digests) return std::unexpected(std::move(listed_digests.error()));
    auto known_uuids = db.prepare("SELECT uuid FROM books UNION ALL SELECT uuid FROM removed_books");
    if (!known_uuids) return std::unexpected(std::move(known_uuids.error()));
    std::optional<KeySet<64>> digests;
    std::optional<KeySet<36>> uuids;
    std::optional<CoreError> failed;
    // Whether the key is none of those the query gives. They are read when the first key is
    // asked about, so a library with nothing to judge reads none.
    auto unknown = [&failed]<std::size_t Width>(std::optional<KeySet<Width>>& keys, Statement& query,
                                                std::string_view key) {
        if (failed) return false;
        if (!keys) {
            auto read = KeySet<Width>::read(query);
            if (!read) {
                failed = std::move(read.error());
                return false;
            }
            keys = std::move(*read);
        }
        return !keys->contains(key);
    };
    // The temporary files of books/, its digest folders and covers/ go as they are met.
    auto temporary = [&](const std::filesystem::path& folder, std::string_view name) {
        if (!is_temporary_file_name(name)) return false;
        if (remove_stale_temporary_file(folder / name, started)) ++swept.temporary_files;
        return true;
    };

    std::vector<Candidate> copies;
    (void)for_each_entry(books, [&](const FolderEntry& entry) {
        const std::string_view name = entry.name();
        if (temporary(books, name)) return;
        if (name.size() != 2 || !entry.is_folder()) return;
        const std::filesystem::path folder = books / name;
        (void)for_each_entry_name(folder, [&](std::string_view file_name) {
            if (temporary(folder, file_name)) return;
            const auto digest = digest_of_name(file_name);
            if (digest && digest->starts_with(name) && unknown(digests, *listed_digests, *digest))
                copies.push_back({folder / file_name, std::string(*digest)});
        });
    });
    std::vector<Candidate> cover_files;
    (void)for_each_entry_name(covers, [&](std::string_view name) {
        if (temporary(covers, name)) return;
        const auto uuid = name.substr(0, 36);
        if (name.find('.') == 36 && is_import_cover_uuid(uuid) && unknown(uuids, *known_uuids, uuid))
            cover_files.push_back({covers / name, std::string(uuid)});
    });
    if (failed) return std::unexpected(std::move(*failed));

    auto listed_path = Question::prepare(db, "SELECT EXISTS (SELECT 1 FROM files WHERE path = ?1)");
    if (!listed_path) return std::unexpected(std::move(listed_path.error()));
    for (const Candidate& copy : copies) {
        if (!older_regular_file(copy.path, started)) continue;
        auto listed = listed_path->ask(to_stored_path(*library.folder, copy.path));
        if (!listed) return std::unexpected(std::move(listed.error()));
        if (*listed) continue;
        auto in_use = stored_copy_in_use(db, copy.key);
        if (!in_use) return std::unexpected(std::move(in_use.error()));
        if (!*in_use && ::unlink(copy.path.c_str()) == 0) ++swept.unreferenced_copies;
    }
    for (const Candidate& cover : cover_files) {
        if (!older_regular_file(cover.path, started)) continue;
        auto in_use = cover_in_use(db, cover);
        if (!in_use) return std::unexpected(std::move(in_use.error()));
        if (!*in_use && ::unlink(cover.path.c_str()) == 0) ++swept.unreferenced_covers;
    }
    if (auto ended = transaction->rollback(); !ended) return std::unexpected(std::move(ended.error()));
    return swept;
}

}  // namespace lekta
