/*
 * Finds a display name for this computer by falling through its sources: the pretty host name, the
 * plain host name, then a fixed word. A file that cannot be read or is not valid UTF-8 counts as
 * absent, so the caller sees no error.
 */
#include "app/account/device_name.hpp"

#include <optional>
#include <string_view>

#include "core/base/replacing_file.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> pretty_hostname(const std::filesystem::path& machine_info) {
    constexpr std::string_view prefix = "PRETTY_HOSTNAME=";
    const auto text = read_text_file(machine_info);
    if (!text) return std::nullopt;
    const std::string_view all = *text;
    for (std::size_t start = 0;;) {
        const auto end = all.find('\n', start);
        std::string_view line = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // White space goes first and quotes second, so blanks inside the quotes stay: a value of
        // "Living Room" in quotes gives Living Room without them.
        if (line.starts_with(prefix)) {
            // Only the first such line counts, even when its value is empty.
            std::string_view value = trim_white_space(line.substr(prefix.size()));
            while (value.starts_with('"')) value.remove_prefix(1);
            while (value.ends_with('"')) value.remove_suffix(1);
            // None here sends device_name on to the hostname file, as for PRETTY_HOSTNAME="".
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
        // Leaving only after the line was examined lets a last line without a line feed count too.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::string device_name(const std::filesystem::path& machine_info, const std::filesystem::path& hostname) {
    if (auto pretty = pretty_hostname(machine_info)) return std::move(*pretty);
    if (auto text = read_text_file(hostname)) {
        const std::string_view name = trim_white_space(*text);
        if (!name.empty()) return std::string(name);
    }
    return "linux";
}

}  // namespace lekta::app
