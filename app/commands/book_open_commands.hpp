#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/command_table.hpp"
#include "core/books/epub_entries.hpp"

namespace lekta::app {

inline constexpr std::string_view kNotOpenText = "this book is not open";
inline constexpr std::string_view kOnlyEpubText = "Lekta can only open EPUB files without DRM for reading";

// The OpenedBook answer: file_id, opf_path, opf and the sizes by path.
std::string opened_book_json(const OpenedBook& book);

// One entry of an open book, read anew from its file (at most 64 MiB); no library lock.
std::expected<std::string, std::string> read_open_book_entry(const OpenBooks& open_books, std::int64_t file_id,
                                                             std::string_view path);

// open_book and read_book_file.
void register_book_open_commands(CommandTable& table);

}  // namespace lekta::app
