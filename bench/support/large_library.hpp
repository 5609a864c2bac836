#pragma once

// The large library the benchmarks measure: 20,000 books (or as many as asked) with varied
// metadata and half as many files again (half of the books have a second file), written in one
// transaction; on request each book with a cover of its own.

#include <zlib.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "core/base/sha256.hpp"

namespace lekta::bench {

inline constexpr int kLargeLibraryBooks = 20'000;

struct LargeLibraryShape {
    // How many books the library holds.
    int books = kLargeLibraryBooks;
    // Series positions such as 2.5 rather than whole numbers.
    bool fractional_series_index = false;
    // Every book has a saved reading place.
    bool reading_positions = false;
    // Every book has a cover image in the library folder's covers/, a PNG of one colour that
    // differs from book to book (one of 64 where the covers are larger than a card).
    bool covers = false;
    // The covers' width in pixels; they are 2 : 3. 150 is the size of a card; stored covers are
    // mostly 500 to 1,000 pixels wide.
    std::uint32_t cover_width = 150;
};

// A PNG of width x height pixels in one RGB colour.
inline std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
    auto be32 = [](std::string& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        out += body;
        be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits per channel, RGB
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';  // no filter
        for (std::uint32_t x = 0; x < width; ++x) {
            rows += static_cast<char>(rgb >> 16);
            rows += static_cast<char>(rgb >> 8);
            rows += static_cast<char>(rgb);
        }
    }
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf size = packed.size();
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

inline void fill_large_library(Library& library, LargeLibraryShape shape = {}) {
    static const char* const words[] = {"lantern", "harbour", "silver", "winter", "garden", "river",
                                        "shadow", "glass", "empire", "letters", "storm", "orchard",
                                        "machine", "island", "night", "voyage"};
    static const char* const names[] = {"Marlow", "Varenne", "Okafor", "Lindqvist", "Brook", "Tanaka",
                                        "Novak", "Duarte", "Haddad", "Ferreira", "Kowalski", "Nguyen",
                                        "O'Brien", "Sato", "Müller", "Émile"};
    auto check = [](const CoreResult<std::int64_t>& result) {
        if (!result) throw std::runtime_error(result.error().message);
    };
    // Larger covers take a while to pack, so those are made once per colour and shared.
    const bool card_sized = shape.cover_width <= 150;
    std::vector<std::string> shared_covers;
    auto cover_of = [&](std::uint32_t i) -> std::string {
        auto colour = [](std::uint32_t n) { return 0x203040u + n * 2654435761u % 0xC0C0C0u; };
        if (card_sized) return solid_png(shape.cover_width, shape.cover_width * 3 / 2, colour(i));
        if (shared_covers.empty()) {
            for (std::uint32_t n = 0; n < 64; ++n)
                shared_covers.push_back(solid_png(shape.cover_width, shape.cover_width * 3 / 2, colour(n)));
        }
        return shared_covers[i % 64];
    };
    Database& db = library.connection;
    if (!db.execute_batch("BEGIN")) throw std::runtime_error("begin");
    for (int i = 0; i < shape.books; ++i) {
        Metadata m;
        m.title = std::string("The ") + words[i % 16] + " of the " + words[(i / 16) % 16] + " " + std::to_string(i);
        m.authors = {std::string("A. ") + names[i % 16]};
        if (i % 3 == 0) m.authors.push_back(std::string("B. ") + names[(i / 3) % 16]);
        if (i % 4 == 0) {
            m.series = std::string(words[(i / 4) % 16]) + " cycle";
            m.series_index = static_cast<double>(i % 7) + (shape.fractional_series_index ? 0.5 : 0.0);
        }
        m.tags = {words[(i * 7) % 16], "fiction"};
        m.language = "en";
        m.publisher = "Harbour Press";
        m.description = "A long description of the book that a reader might write, number " + std::to_string(i) + ".";
        m.identifiers = {"isbn:978" + std::to_string(1000000000 + i)};
        m.published = "1965-08-01";
        const std::string uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i);
        const std::optional<std::string> position =
            shape.reading_positions
                ? std::optional<std::string>(R"({"chapter":"text/ch01.xhtml","offset":1234,"progress":0.25})")
                : std::nullopt;
        check(db.execute("INSERT INTO books (uuid, metadata, starred, status, rating, position) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         uuid, metadata_to_json(m), std::int64_t{i % 5 == 0}, "reading", std::int64_t{i % 6}, position));
        const std::int64_t id = db.last_insert_rowid();
        if (shape.covers && library.folder) {
            const std::string stored = "covers/" + uuid + ".png";
            std::filesystem::create_directories(*library.folder / "covers");
            std::ofstream(*library.folder / stored, std::ios::binary) << cover_of(static_cast<std::uint32_t>(i));
            check(db.execute("UPDATE books SET cover_path = ?1 WHERE id = ?2", stored, id));
        }
        for (int f = 0; f < (i % 2 == 0 ? 2 : 1); ++f) {
            const std::string sha = sha256_hex(std::to_string(i) + "/" + std::to_string(f));
            check(db.execute(
                "INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, ?2, 'none', ?3, ?4, ?5)",
                id, f == 0 ? "epub" : "pdf", "books/" + sha.substr(0, 2) + "/" + sha + (f == 0 ? ".epub" : ".pdf"),
                std::int64_t{100000 + i}, sha));
        }
    }
    if (!db.execute_batch("COMMIT")) throw std::runtime_error("commit");
}

// The large library in a temporary folder, removed again at the end of the run.
class LargeLibraryFolder {
public:
    explicit LargeLibraryFolder(LargeLibraryShape shape = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "lekta-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        auto opened = open_library(folder_);
        if (!opened) throw std::runtime_error(opened.error().message);
        shared_ = std::move(*opened);
        fill_large_library(**shared_->lock(), shape);
    }
    ~LargeLibraryFolder() {
        shared_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    SharedLibrary& shared() { return shared_; }

private:
    std::filesystem::path folder_;
    SharedLibrary shared_;
};

}  // namespace lekta::bench
