/*
 * Switches the account server in steps ordered so that a failure leaves the later ones undone:
 * fetch the new description, sign out at the old server, record the choice on disk, and last swap
 * the connected server in memory. Disk comes before memory, so a choice that could not be saved is
 * not used either.
 */
#include "app/account/connect_server.hpp"

#include <system_error>

#include "app/account/account_management.hpp"
#include "app/account/server_address.hpp"
#include "app/account/server_description.hpp"
#include "core/base/replacing_file.hpp"

namespace lekta::app {

namespace {

std::string with_address(std::string text, const std::string& address) {
    constexpr std::string_view placeholder = "{url}";
    // The search goes on behind the inserted address, so the loop would end even if the address
    // held the placeholder itself.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + address.size()))
        text.replace(at, placeholder.size(), address);
    return text;
}

// The choice on disk: server.json replaced whole by a complete new file, or deleted.
std::expected<void, std::string> remember_server(const std::filesystem::path& library_folder, const Server& server) {
    const std::filesystem::path path = library_folder / kServerFileName;
    auto failed = [](const CoreError& error) {
        return std::unexpected("The server could not be remembered: " + error.message);
    };
    if (!server.url) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        // A file that was not there sets no error code, so choosing the default server again
        // succeeds.
        if (ec) return failed(CoreError::io(ec));
        return {};
    }
    auto file = ReplacingFile::create(path);
    if (!file) return failed(file.error());
    if (auto written = file->write(server_file_text(server)); !written) return failed(written.error());
    if (auto committed = file->commit(); !committed) return failed(committed.error());
    return {};
}

}  // namespace

std::expected<Server, std::string> connect_server(const std::filesystem::path& library_folder,
                                                  const std::optional<std::string>& typed_url) {
    Server chosen = default_server();
    if (typed_url) {
        auto address = normalize_server_address(*typed_url);
        if (!address) return std::unexpected(std::move(address.error()));
        auto described = fetch_server_description(*address);
        if (!described) return std::unexpected(with_address(std::move(described.error()), *address));
        chosen = std::move(*described);
        // The checked address replaces any `url` the server put in its own description.
        chosen.url = std::move(*address);
    }

    const auto old = connected_server();
    const std::optional<std::string> old_url = old ? old->url : std::nullopt;
    // The sign-out is given no address, so it has to run while the old server is still the
    // connected one. Equal addresses, or none on both sides, skip it.
    if (old_url != chosen.url) {
        if (auto logged_out = log_out_remote(); !logged_out) return std::unexpected(std::move(logged_out.error()));
    }
    if (auto remembered = remember_server(library_folder, chosen); !remembered)
        return std::unexpected(std::move(remembered.error()));
    if (!chosen.url) {
        // The slot is emptied first because describe_server asks whichever server is connected.
        set_connected_server(std::nullopt);
        return describe_server();
    }
    set_connected_server(chosen);
    return chosen;
}

}  // namespace lekta::app
