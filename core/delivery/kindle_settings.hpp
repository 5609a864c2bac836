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

namespace lekta {

inline constexpr std::string_view kKindleSettingsFileName = "kindle.json";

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

// The name tables: member names to fields, and the names of the enumerations (exact, case
// matters).
enum class KindleSettingsField { reader, drive, method, mail, lekta };
enum class MailSettingsField { kindle, from, host, port, username };
std::optional<KindleSettingsField> match_kindle_settings_field(std::string_view key);
std::optional<MailSettingsField> match_mail_settings_field(std::string_view key);
std::optional<ReaderKind> match_reader_kind(std::string_view name);
std::string_view reader_kind_name(ReaderKind kind);
std::string_view delivery_method_name(DeliveryMethod method);

// Reads the settings' JSON text: one object, a missing "reader" reads as kindle, "method" is
// required, unknown members are skipped, a member given twice is refused.
std::expected<KindleSettings, JsonReadError> parse_kindle_settings(std::string_view text);

// The folder's "kindle.json": the defaults when it is missing; otherwise the settings, or
// "The Kindle settings could not be read: {reason}" / "The Kindle settings (kindle.json) are
// damaged: {reason}".
std::expected<KindleSettings, std::string> read_kindle_settings(const std::filesystem::path& folder);

// The file's bytes: all five members in order, indented by two blanks, no final line break.
std::string serialize_kindle_settings(const KindleSettings& settings);

}  // namespace lekta
