#pragma once

// Single files between this device and the account, named by the SHA-256 of their bytes:
// the question which of them the account lacks, an upload streamed from the file, and a
// download streamed into a new file. No lock is taken here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/account_access.hpp"
#include "app/account/server_http.hpp"

namespace lekta::app {

// The largest file the account takes, 95 MiB; the texts call it "95 MB".
inline constexpr std::uint64_t kAccountFileLimit = 99'614'720;
// How many SHA-256 values one missing check asks about at most.
inline constexpr std::size_t kMissingCheckLimit = 500;

// The answer of the missing check: the SHA-256 values the account does not have.
struct Missing {
    std::vector<std::string> missing;
};

// Reads the answer of POST /v1/files/missing: status 200 with an object whose one "missing"
// member is a list of texts (other members ignored), else the nonsense text; any other status
// the text of its refusal code.
std::expected<Missing, std::string> parse_missing(const ServerAnswer& answer, ServerKind kind);

// Asks which of these files (1 to 500) the account lacks. A logged-out refusal forgets the
// access's session.
std::expected<Missing, std::string> ask_missing(const AccountAccess& access, const std::string& session,
                                                std::span<const std::string> sha256s);

// PUT /v1/files/{sha256} with the file's bytes streamed from it. A file that cannot be opened
// gives the system's text; a refusal its user's text.
std::expected<void, std::string> upload_file(const AccountAccess& access, const std::string& session,
                                             const std::string& sha256, const std::filesystem::path& file);

// GET /v1/files/{sha256} into a new file at the destination, at most kAccountFileLimit bytes.
// A refusal creates no file; a body that breaks off, is too long or cannot be written leaves
// no file behind.
std::expected<void, std::string> download_file(const AccountAccess& access, const std::string& session,
                                               const std::string& sha256, const std::filesystem::path& destination);

}  // namespace lekta::app
