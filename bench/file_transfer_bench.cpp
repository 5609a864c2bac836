// One 95 MiB book file up to the account and down again with its SHA-256 check, through the
// real transport against the test account server (its own process, lekta-test-server) on
// 127.0.0.1. Reports MB/s each way and how much the peak resident memory of this process grew
// (files are streamed, so it should stay far below the file's size).
// Run: build/bench/file_transfer_bench

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/sync/file_transport.hpp"
#include "core/base/sha256.hpp"
#include "core/sync_files/file_check.hpp"
#include "curl_request.hpp"
#include "temp_folder.hpp"
#include "test_server_program.hpp"

namespace {

using namespace lekta;
using Clock = std::chrono::steady_clock;

// The peak resident set of this process so far, in KiB (VmHWM).
long peak_resident_kib() {
    // The kernel keeps this value as a high-water mark that does not fall when memory is freed.
    // The label "VmHWM:" is 6 characters long, and stol skips the blanks after it and stops before
    // the unit. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

double megabytes_per_second(std::uint64_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

}  // namespace

int main() {
    // Declared first and so destroyed last, the server outlasts everything below that talks to it.
    testing::TestServerProgram server;
    const std::string json = "Content-Type: application/json";
    test_server::curl_request("POST", server.base_url() + "/_test/accounts", {json},
                              R"({"email":"bench@example.org","password":"password1"})");
    // The account has to exist before a session can be opened for its address.
    const std::string session = nlohmann::json::parse(test_server::curl_request("POST", server.base_url() + "/_test/sessions",
                                                                                {json}, R"({"email":"bench@example.org","device":"bench"})")
                                                          .body)["session"];

    // The file, written and hashed a block at a time.
    testing::TempFolder folder;
    const auto file = folder.path() / "book.epub";
    Sha256 digest;
    {
        // The inner scope closes the stream, so the last buffered bytes are in the file before the
        // upload reads it.
        std::ofstream out(file, std::ios::binary);
        // The fixed seed gives the same bytes, and so the same digest, on every run.
        std::mt19937_64 random(7);
        std::string block(1 << 16, '\0');
        // Whole blocks are written, so the file matches the limit exactly only when that is a
        // multiple of 65,536 bytes; 95 MiB is 1,520 blocks. The rates below rely on this, as they
        // use the limit as the size.
        for (std::uint64_t written = 0; written < app::kAccountFileLimit; written += block.size()) {
            // The block size is a multiple of 8, so the last copy ends exactly at the block's
            // edge.
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t word = random();
                std::memcpy(block.data() + i, &word, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            digest.update(block);
        }
    }
    const std::string sha = digest.hex_digest();

    app::AccountAccess access;
    access.base_url = server.base_url();
    access.kind = app::ServerKind::Connected;
    // Hands out the same session that is passed to the transfers directly; forgetting it does
    // nothing, as none is stored.
    access.load_session = [session]() -> std::expected<std::optional<std::string>, std::string> { return session; };
    access.forget_session = []() -> std::expected<void, std::string> { return {}; };

    // Read after the file is made, so the memory used for writing and hashing it is already in the
    // baseline.
    const long before = peak_resident_kib();
    const auto up_start = Clock::now();
    auto uploaded = app::upload_file(access, session, sha, file);
    const auto up_took = Clock::now() - up_start;
    if (!uploaded) {
        std::printf("upload failed: %s\n", uploaded.error().c_str());
        return 1;
    }
    const long after_upload = peak_resident_kib();

    const auto landed = folder.path() / "landed";
    const auto down_start = Clock::now();
    auto downloaded = app::download_file(access, session, sha, landed);
    if (!downloaded) {
        std::printf("download failed: %s\n", downloaded.error().c_str());
        return 1;
    }
    // The check falls inside the timed span, so the download rate includes reading the landed file
    // back and hashing it.
    auto checked = verify_file_sha256(landed, sha);
    const auto down_took = Clock::now() - down_start;
    if (!checked) {
        std::printf("check failed: %s\n", core_error_display(checked.error()).c_str());
        return 1;
    }
    const long after_download = peak_resident_kib();

    std::printf("file: %llu bytes\n", static_cast<unsigned long long>(app::kAccountFileLimit));
    std::printf("upload: %.1f MB/s (%.2f s)\n", megabytes_per_second(app::kAccountFileLimit, up_took),
                std::chrono::duration<double>(up_took).count());
    std::printf("download with check: %.1f MB/s (%.2f s)\n", megabytes_per_second(app::kAccountFileLimit, down_took),
                std::chrono::duration<double>(down_took).count());
    // Since the peak only rises, the download's growth is just what it needed beyond the upload's
    // peak, and can be 0.
    std::printf("peak resident growth: upload %ld KiB, download %ld KiB, in all %ld KiB (from %ld KiB)\n",
                after_upload - before, after_download - after_upload, after_download - before, before);
    return 0;
}
