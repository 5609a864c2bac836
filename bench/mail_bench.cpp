// Mails one 50 MiB EPUB to the mail server on 127.0.0.1:465 (implicit TLS) and prints the
// seconds and the growth of the process's peak resident memory over its size before the
// sending; the target is a growth under twice the file's size. Run by bench/mail-bench, which
// starts the server and the keyring.
//   mail_bench WORK_FOLDER

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/kindle_mail/book_mail.hpp"
#include "app/kindle_mail/mail_password.hpp"

namespace {

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long status_kb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mail_bench WORK_FOLDER\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::filesystem::path file = std::filesystem::path(argv[1]) / "Bench.epub";
    {
        // Written a mebibyte at a time, so making it does not raise the peak.
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(7);
        std::string chunk(1 << 20, '\0');
        for (std::uintmax_t written = 0; written < lekta::app::kLargestMailedFile; written += chunk.size()) {
            for (std::size_t i = 0; i < chunk.size(); i += 8) {
                const std::uint64_t r = random();
                std::memcpy(chunk.data() + i, &r, 8);
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    const lekta::MailSettings mail{.kindle = {"bench@kindle.com"}, .from = "me@example.org", .host = "127.0.0.1",
                                   .port = 465, .username = "reader@example.org"};
    const auto entry = lekta::app::mail_password_entry(mail);
    if (!entry || !lekta::app::store_mail_password(*entry, "app password")) {
        std::fprintf(stderr, "the keyring is not usable\n");
        return 1;
    }

    const long before_kb = status_kb("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    const auto sent = lekta::app::mail_book_file(mail, file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak_kb = status_kb("VmHWM");
    if (!sent) {
        std::fprintf(stderr, "not sent: %s\n", sent.error().c_str());
        return 1;
    }
    const double file_mib = static_cast<double>(lekta::app::kLargestMailedFile) / (1 << 20);
    const double growth_mib = static_cast<double>(peak_kb - before_kb) / 1024;
    std::printf("mailed %.0f MiB over implicit TLS in %.2f s (%.1f MiB/s)\n", file_mib, seconds, file_mib / seconds);
    std::printf("peak resident memory: %.1f MiB before, %.1f MiB after; growth %.1f MiB = %.2f x the file "
                "(target under 2)\n",
                static_cast<double>(before_kb) / 1024, static_cast<double>(peak_kb) / 1024, growth_mib,
                growth_mib / file_mib);
    return 0;
}
