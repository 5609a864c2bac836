#pragma once

// Real peers for the update tests: Debian's minisign makes a key pair and signs packages, and
// a cpp-httplib HTTPS server on 127.0.0.1, with a self-signed certificate made by openssl,
// serves the release manifest and the packages.

#include <sodium.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {

inline std::string to_base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

inline std::string from_base64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64: " + text);
    out.resize(length);
    return out;
}

// A minisign key pair without a password, made by the minisign tool.
class ReleaseSigner {
public:
    ReleaseSigner() {
        run_tool("minisign -G -W -p " + shell_quote(public_key_file().string()) + " -s " +
                 shell_quote(secret_key_file().string()) + " >/dev/null");
    }

    // The setting's form: the Base64 text of the whole public-key file.
    std::string public_key() const { return to_base64(read_whole_file(public_key_file())); }

    // The Base64 text of the whole .minisig file for the bytes: minisign's default prehashed
    // form, or the legacy form.
    std::string sign(const std::string& bytes, bool legacy = false,
                     const std::string& trusted_comment = "lekta release") const {
        write_whole_file(folder_ / "package", bytes);
        std::filesystem::remove(folder_ / "package.minisig");
        run_tool("minisign -S -s " + shell_quote(secret_key_file().string()) + " -m " +
                 shell_quote((folder_ / "package").string()) + " -t " + shell_quote(trusted_comment) +
                 (legacy ? " -l" : "") + " >/dev/null");
        return to_base64(read_whole_file(folder_ / "package.minisig"));
    }

private:
    std::filesystem::path public_key_file() const { return folder_ / "release.pub"; }
    std::filesystem::path secret_key_file() const { return folder_ / "release.key"; }

    TempFolder folder_;
};

// An HTTPS server on 127.0.0.1 serving files from memory. Each path's answer can be changed
// while it runs; requests are counted per path.
class ReleaseServer {
public:
    ReleaseServer() {
        run_tool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                 " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                 shell_quote((folder_ / "key.pem").string()) + " -out " +
                 shell_quote(ca_bundle()) + " 2>/dev/null");
        server_ = std::make_unique<httplib::SSLServer>(ca_bundle().c_str(), (folder_ / "key.pem").c_str());
        server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;
    ~ReleaseServer() {
        server_->stop();
        thread_.join();
    }

    // The certificate that the client must trust.
    std::string ca_bundle() const { return (folder_ / "cert.pem").string(); }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/octet-stream";
        std::string location;  // for a redirect
    };
    void put(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    void put_json(const std::string& path, const std::string& json) { put(path, {200, json, "application/json", {}}); }
    void put_bytes(const std::string& path, const std::string& body, int status = 200) {
        put(path, {status, body, "application/octet-stream", {}});
    }
    void put_redirect(const std::string& path, const std::string& location) {
        put(path, {302, "", "text/plain", location});
    }

    int requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    int total_requests() const {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [path, count] : counts_) total += count;
        return total;
    }
    std::string last_accept(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = accepts_.find(path);
        return it == accepts_.end() ? std::string() : it->second;
    }

    // Holds answers to a path until release(); wait_until_held returns once a request waits.
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_path_ = path;
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_path_.clear();
        changed_.notify_all();
    }

private:
    void serve(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ++counts_[request.path];
        accepts_[request.path] = request.get_header_value("Accept");
        if (held_path_ == request.path) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return held_path_ != request.path; });
            --waiting_;
        }
        auto it = answers_.find(request.path);
        if (it == answers_.end()) {
            response.status = 404;
            return;
        }
        response.status = it->second.status;
        if (!it->second.location.empty()) response.set_header("Location", it->second.location);
        response.set_content(it->second.body, it->second.content_type.c_str());
    }

    TempFolder folder_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::string> accepts_;
    std::string held_path_;
    int waiting_ = 0;
};

// A release manifest in the program's format with one package for the platform.
inline std::string release_manifest(const std::string& version, const std::string& url, const std::string& signature,
                                    const std::string& platform) {
    return R"({"version": ")" + version + R"(", "notes": "Fixes", "date": "2026-12-01T09:00:00Z", "packages": {")" +
           platform + R"(": {"url": ")" + url + R"(", "signature": ")" + signature + R"("}}})";
}

}  // namespace lekta::testing
