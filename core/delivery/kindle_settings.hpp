#pragma once

// The delivery settings in the library folder's "kindle.json": which e-reader the user has,
// how books reach a Kindle, and the mail account for delivery by mail (its password lives in
// the keyring, never here).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace lekta {

inline constexpr std::string_view kKindleSettingsFileName = "kindle.json";
// What the settings commands, a backup and a restore answer for a library opened without a folder.
inline constexpr std::string_view kNoSettingsFolderText = "this library has no folder for settings";

enum class ReaderKind { kindle, kobo, pocketbook, tolino, other };
enum class DeliveryMethod { app, lekta, email };

struct MailSettings {
    std::vector<std::string> kindle;
    std::string from;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    bool operator==(const MailSettings&) const = default;
};

// The defaults are what a library without "kindle.json" has.
struct KindleSettings {
    std::optional<ReaderKind> reader;
    std::optional<std::string> drive;
    DeliveryMethod method = DeliveryMethod::app;
    std::optional<MailSettings> mail;
    std::vector<std::string> lekta;
    bool operator==(const KindleSettings&) const = default;
};

// The names of the enumerations as written (exact, case matters).
std::optional<ReaderKind> match_reader_kind(std::string_view name);
std::string_view reader_kind_name(ReaderKind kind);
std::string_view delivery_method_name(DeliveryMethod method);

// Reads the settings' JSON text: one object, a missing "reader" reads as kindle, "method" is
// required, unknown members are skipped, a known member given twice is refused. The reason of
// a refusal ends with its place, " at line L column C".
std::expected<KindleSettings, std::string> parse_kindle_settings(std::string_view text);

// Reads the settings from a JSON value already read (a command's argument) by the same rules;
// the reason names no place.
std::expected<KindleSettings, std::string> kindle_settings_from_json(const JsonValue& value);

// The folder's "kindle.json": the defaults when it is missing; otherwise the settings, or
// "The Kindle settings could not be read: {reason}" / "The Kindle settings (kindle.json) are
// damaged: {reason}".
std::expected<KindleSettings, std::string> read_kindle_settings(const std::filesystem::path& folder);

// The settings as one JSON object: all five members in order, absent values as null.
void write_kindle_settings_object(JsonWriter& out, const KindleSettings& settings);

// The file's bytes: the object indented by two blanks, no final line break.
std::string serialize_kindle_settings(const KindleSettings& settings);

// Saves the settings to the folder's "kindle.json": written beside it, flushed and renamed
// over it, so a failed save leaves the old file whole. A file already there keeps its
// permission bits; a new one gets 0666 less the umask. On failure: "The Kindle settings could
// not be saved: {reason}".
std::expected<void, std::string> write_kindle_settings(const std::filesystem::path& folder,
                                                       const KindleSettings& settings);

}  // namespace lekta
