/*
 * Keeps each account's files in a folder of its own, one file per SHA-256, with the sizes in
 * memory. sizes_ decides what is held: has, used and read consult it, and the disk is read only
 * after it says yes. corrupted_ lies over the stored bytes and changes only what read returns.
 */
#include "file_store.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lekta::test_server {

bool is_sha256(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// mkdtemp writes the real name over the X's, so it needs a writable string, and pattern holds the
// folder's path afterwards.
FileStore::FileStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lekta-test-server-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("the account server cannot make its file folder");
    folder_ = pattern;
}

FileStore::~FileStore() {
    // With an error code, a failed removal is ignored instead of thrown from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool FileStore::has(std::string_view account_id, std::string_view sha) const {
    const auto account = sizes_.find(account_id);
    return account != sizes_.end() && account->second.contains(std::string(sha));
}

std::uint64_t FileStore::used(std::string_view account_id) const {
    const auto account = sizes_.find(account_id);
    if (account == sizes_.end()) return 0;
    std::uint64_t total = 0;
    for (const auto& [sha, size] : account->second) total += size;
    return total;
}

void FileStore::put(std::string_view account_id, std::string_view sha, std::string_view bytes) {
    const std::filesystem::path path = path_of(account_id, sha);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot store " + path.string());
    // The size is recorded only after the write was checked, so a throw above leaves sizes_ as it
    // was.
    auto account = sizes_.find(account_id);
    if (account == sizes_.end()) account = sizes_.emplace(std::string(account_id), std::map<std::string, std::uint64_t>{}).first;
    account->second[std::string(sha)] = bytes.size();
}

std::optional<std::string> FileStore::read(std::string_view account_id, std::string_view sha) const {
    // Checked first, so corrupting a file that is not held serves nothing until it is put. A later
    // put does not undo the corruption; clear() does.
    if (!has(account_id, sha)) return std::nullopt;
    const auto corrupted = corrupted_.find({std::string(account_id), std::string(sha)});
    if (corrupted != corrupted_.end()) return corrupted->second;
    std::ifstream in(path_of(account_id, sha), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FileStore::corrupt(std::string_view account_id, std::string_view sha, std::string bytes) {
    corrupted_[{std::string(account_id), std::string(sha)}] = std::move(bytes);
}

void FileStore::clear() {
    // The keys of sizes_ name the folders, so this runs before it is emptied. folder_ itself
    // stays, and put makes account folders again.
    for (const auto& [account, files] : sizes_) std::filesystem::remove_all(folder_ / account);
    sizes_.clear();
    corrupted_.clear();
}

std::filesystem::path FileStore::path_of(std::string_view account_id, std::string_view sha) const {
    return folder_ / std::string(account_id) / std::string(sha);
}

}  // namespace lekta::test_server
