#pragma once

#include <cstddef>

#include "webview/command.hpp"

namespace lekta::app {

// JSON answers from this size on cross to the page gzip-compressed.
inline constexpr std::size_t kCompressAnswersFrom = std::size_t{512} << 10;

// A command's answer as it goes to the page. WebKit hands a scheme's answer to the page 8 KB at
// a time, each piece costing the web process a mapping of its own: a listing of 20,000 books
// (19 MB) took about 400 ms to cross. Compressed on a few threads (about 25 ms) it is 3 MB and
// crosses in 50 to 100 ms, and the page decompresses it in about as long. A large JSON answer
// therefore crosses compressed; the rest as it is, and also a large one that could not be
// compressed.
webview::CommandReply answer_for_the_page(webview::CommandReply reply,
                                          std::size_t compress_from = kCompressAnswersFrom);

}  // namespace lekta::app
