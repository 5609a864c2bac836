#pragma once

// The book files and covers each account holds, by SHA-256, kept on disk in a temporary
// folder of the server's own (removed with the store). Not thread-safe: the server holds its
// state lock around every call.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lekta::test_server {

inline constexpr std::uint64_t largest_file = 99614720;

// 64 lower-case hexadecimal digits.
bool is_sha256(std::string_view text);

class FileStore {
public:
    FileStore();
    ~FileStore();
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    bool has(std::string_view account_id, std::string_view sha) const;
    // Bytes the account holds in all.
    std::uint64_t used(std::string_view account_id) const;
    void put(std::string_view account_id, std::string_view sha, std::string_view bytes);
    // The bytes as served: the stored ones, or those set by corrupt(); none when not held.
    std::optional<std::string> read(std::string_view account_id, std::string_view sha) const;

    // Control: serve these bytes for the SHA-256 from now on.
    void corrupt(std::string_view account_id, std::string_view sha, std::string bytes);
    // Drops every file.
    void clear();

private:
    std::filesystem::path path_of(std::string_view account_id, std::string_view sha) const;

    std::filesystem::path folder_;
    std::map<std::string, std::map<std::string, std::uint64_t>, std::less<>> sizes_;  // account -> sha -> size
    std::map<std::pair<std::string, std::string>, std::string> corrupted_;
};

}  // namespace lekta::test_server
