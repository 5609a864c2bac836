#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/commands/book_read_budget.hpp"
#include "app/dispatch/app_state.hpp"
#include "app/dispatch/command_table.hpp"
#include "core/books/epub_entries.hpp"

namespace lekta::app {

inline constexpr std::string_view kNotOpenText = "this book is not open";
inline constexpr std::string_view kOnlyEpubText = "Lekta can only open EPUB files without DRM for reading";

// The OpenedBook answer: file_id, opf_path, opf and the sizes by path.
std::string opened_book_json(const OpenedBook& book);

// Bytes read from an open book, with the hold on the book's read budget that must live as
// long as they do (handed to the web view with them).
struct HeldEntry {
    std::string bytes;
    std::shared_ptr<void> hold;
};

// One entry of an open book, read anew from its file: at most max_bytes (64 MiB for
// documents, 16 MiB for the resources of the book: scheme), no bombs, within the book's read
// budget (BookReadBudget); no library lock. Callers run it in the BookReadQueue.
std::expected<HeldEntry, std::string> read_open_book_entry(const OpenBooks& open_books, std::int64_t file_id,
                                                           std::string_view path,
                                                           std::uint64_t max_bytes = kMaxDocumentBytes,
                                                           BookReadBudget& budget = BookReadBudget::shared());

// open_book and read_book_file.
void register_book_open_commands(CommandTable& table);

}  // namespace lekta::app
