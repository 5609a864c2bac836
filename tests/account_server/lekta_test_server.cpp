// lekta-test-server --port N|0 --port-file PATH [--tls CERT KEY]
//
// The test account server as a program, for the end-to-end tests: it listens on 127.0.0.1,
// writes the port it got to PATH once it listens, and serves until SIGTERM or SIGINT, then
// exits 0. Its state is set through the /_test/ control routes.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "account_server.hpp"

namespace {

int usage() {
    std::cerr << "usage: lekta-test-server --port N|0 --port-file PATH [--tls CERT KEY]\n";
    return 2;
}

// Written aside and renamed, so a reader never sees a half-written number.
bool write_port_file(const std::filesystem::path& path, int port) {
    const std::filesystem::path scratch = path.string() + ".partial";
    {
        std::ofstream out(scratch, std::ios::trunc);
        out << port << "\n";
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(scratch, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    lekta::test_server::ServerOptions options;
    std::filesystem::path port_file;
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            try {
                options.port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return usage();
            }
            port_given = true;
        } else if (argument == "--port-file" && i + 1 < argc) {
            port_file = argv[++i];
        } else if (argument == "--tls" && i + 2 < argc) {
            options.tls = lekta::test_server::TlsFiles{argv[i + 1], argv[i + 2]};
            i += 2;
        } else {
            return usage();
        }
    }
    if (!port_given || port_file.empty() || options.port < 0 || options.port > 65535) return usage();

    // Blocked before the server's threads start, so that they inherit the mask and only
    // sigwait below takes the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        lekta::test_server::AccountServer server(options);
        if (!write_port_file(port_file, server.port())) {
            std::cerr << "lekta-test-server: cannot write " << port_file << "\n";
            return 1;
        }
        int signal = 0;
        sigwait(&stop_signals, &signal);
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << "lekta-test-server: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
