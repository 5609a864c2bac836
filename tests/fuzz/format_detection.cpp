// Format and DRM detection over any file: the first byte picks the file name's extension, the
// rest is the content. An inspection answers a format and a protection or an error, never a
// crash, and the digest it gives is the file's.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "core/base/sha256.hpp"
#include "core/books/format.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

namespace {

// A folder of this process for the files, made once and left to the system's cleaning: the
// run ends by exit or by a crash, with no place to remove it.
const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        char name[] = "/tmp/lekta-fuzz-format-XXXXXX";
        fuzz::require(::mkdtemp(name) != nullptr, "mkdtemp");
        return std::filesystem::path(name);
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<const char*, 9> kNames{"book.epub", "book.pdf", "book.mobi", "book.azw3", "book.cbz",
                                                       "book.cbr", "book.txt", "book", "book.EPUB"};
    if (size == 0) return 0;
    const auto path = folder() / kNames[data[0] % kNames.size()];
    const auto content = fuzz::text_of(data + 1, size - 1);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        fuzz::require(fd >= 0, "open the book file");
        fuzz::require(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
                      "write the book file");
        ::close(fd);
    }
    const auto inspected = inspect_book_file(path);
    if (inspected) fuzz::require(inspected->sha256 == sha256_hex(content), "the digest is the file's");
    ::unlink(path.c_str());
    return 0;
}
