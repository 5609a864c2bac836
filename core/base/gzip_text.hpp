#pragma once

// Gzip compression of a large text, made on a few threads: the parts are deflated side by side
// and joined into one gzip stream (one member, one checksum), which any gzip reader takes whole.

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace lekta {

// `text` as one gzip member at zlib's fastest level; parts of at least `spread_from` bytes
// are deflated side by side. An Invalid error where zlib cannot be set up (no memory).
CoreResult<std::string> gzip_text(std::string_view text,
                                  std::size_t spread_from = std::size_t{1} << 20);

}  // namespace lekta
