#pragma once

// Recording that files and covers are now in the account, so that no device uploads them again
// and a book deleted here can still be brought back from the account.

#include <cstdint>
#include <span>
#include <string>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

// In a transaction of its own (must not run inside another): every live book item that has a
// file ("f:") with one of these SHA-256 values, or uses it as its cover, gets "u:" and the
// SHA-256 set to true at the stamp, unless it holds true already. Rolled back on any failure.
CoreResult<void> record_uploaded_file(Library& library, std::span<const std::string> digests, std::int64_t stamp);

}  // namespace lekta
