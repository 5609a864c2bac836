#include "core/delivery/kindle_settings.hpp"

#include <array>
#include <cerrno>
#include <limits>

#include "core/base/json_writer.hpp"
#include "core/base/replacing_file.hpp"

namespace lekta {

namespace {

constexpr std::array<std::string_view, 5> kSettingsFields{"reader", "drive", "method", "mail", "lekta"};
constexpr std::array<std::string_view, 5> kMailFields{"kindle", "from", "host", "port", "username"};
constexpr std::array<std::string_view, 5> kReaderKinds{"kindle", "kobo", "pocketbook", "tolino", "other"};
constexpr std::array<std::string_view, 3> kDeliveryMethods{"app", "lekta", "email"};

template <std::size_t N>
std::optional<std::size_t> position_of(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return i;
    }
    return std::nullopt;
}

template <std::size_t N>
std::string unknown_variant(std::string_view value, const std::array<std::string_view, N>& names) {
    std::string text = "unknown variant `" + std::string(value) + "`, expected one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) text += ", ";
        text += "`" + std::string(names[i]) + "`";
    }
    return text;
}

using Read = std::expected<void, JsonReadError>;

// The members of one object by field, each at most once.
template <typename Field, std::size_t N>
std::expected<std::array<const JsonValue*, N>, JsonReadError> fields_of(
    const JsonTypedReader& reader, const JsonValue& object, std::string_view expecting,
    const std::array<std::string_view, N>& names, std::optional<Field> (*match)(std::string_view)) {
    if (!object.is_object()) return std::unexpected(reader.wrong_type(object, expecting));
    std::array<const JsonValue*, N> found{};
    for (const auto& member : object.members) {
        const auto field = match(member.name);
        if (!field) continue;
        auto& slot = found[static_cast<std::size_t>(*field)];
        if (slot) return std::unexpected(reader.duplicate_field(member.value, names[static_cast<std::size_t>(*field)]));
        slot = &member.value;
    }
    return found;
}

std::expected<MailSettings, JsonReadError> parse_mail(const JsonTypedReader& reader, const JsonValue& value) {
    auto found = fields_of<MailSettingsField>(reader, value, "struct MailSettings", kMailFields, &match_mail_settings_field);
    if (!found) return std::unexpected(std::move(found.error()));
    for (std::size_t i = 0; i < kMailFields.size(); ++i) {
        if (!(*found)[i]) return std::unexpected(reader.missing_field(value, kMailFields[i]));
    }
    MailSettings mail;
    auto kindle = reader.texts(*(*found)[0]);
    if (!kindle) return std::unexpected(std::move(kindle.error()));
    mail.kindle = std::move(*kindle);
    for (auto [index, target] : {std::pair{1, &mail.from}, std::pair{2, &mail.host}, std::pair{4, &mail.username}}) {
        auto text = reader.text(*(*found)[index]);
        if (!text) return std::unexpected(std::move(text.error()));
        *target = std::move(*text);
    }
    auto port = reader.uint64(*(*found)[3]);
    if (!port) return std::unexpected(std::move(port.error()));
    if (*port > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(reader.error(*(*found)[3], "invalid value: integer `" + std::to_string(*port) + "`, expected u16"));
    }
    mail.port = static_cast<std::uint16_t>(*port);
    return mail;
}

}  // namespace

std::optional<KindleSettingsField> match_kindle_settings_field(std::string_view key) {
    const auto at = position_of(kSettingsFields, key);
    if (!at) return std::nullopt;
    return static_cast<KindleSettingsField>(*at);
}

std::optional<MailSettingsField> match_mail_settings_field(std::string_view key) {
    const auto at = position_of(kMailFields, key);
    if (!at) return std::nullopt;
    return static_cast<MailSettingsField>(*at);
}

std::optional<ReaderKind> match_reader_kind(std::string_view name) {
    const auto at = position_of(kReaderKinds, name);
    if (!at) return std::nullopt;
    return static_cast<ReaderKind>(*at);
}

std::string_view reader_kind_name(ReaderKind kind) { return kReaderKinds[static_cast<std::size_t>(kind)]; }
std::string_view delivery_method_name(DeliveryMethod method) { return kDeliveryMethods[static_cast<std::size_t>(method)]; }

std::expected<KindleSettings, JsonReadError> parse_kindle_settings(std::string_view text) {
    auto root = read_json(text, JsonReadOptions{.refuse_duplicate_keys = false});
    if (!root) return std::unexpected(std::move(root.error()));
    const JsonTypedReader reader(text);
    auto found = fields_of<KindleSettingsField>(reader, *root, "struct KindleSettings", kSettingsFields,
                                                &match_kindle_settings_field);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto& [reader_value, drive, method, mail, lekta] = *found;
    KindleSettings settings;
    settings.reader = ReaderKind::kindle;
    if (reader_value) {
        auto name = reader.optional_text(*reader_value);
        if (!name) return std::unexpected(std::move(name.error()));
        if (!*name) settings.reader.reset();
        else if (const auto kind = match_reader_kind(**name)) settings.reader = *kind;
        else return std::unexpected(reader.error(*reader_value, unknown_variant(**name, kReaderKinds)));
    }
    if (drive) {
        auto text_value = reader.optional_text(*drive);
        if (!text_value) return std::unexpected(std::move(text_value.error()));
        settings.drive = std::move(*text_value);
    }
    if (!method) return std::unexpected(reader.missing_field(*root, "method"));
    auto method_name = reader.text(*method);
    if (!method_name) return std::unexpected(std::move(method_name.error()));
    const auto method_at = position_of(kDeliveryMethods, *method_name);
    if (!method_at) return std::unexpected(reader.error(*method, unknown_variant(*method_name, kDeliveryMethods)));
    settings.method = static_cast<DeliveryMethod>(*method_at);
    if (mail && !mail->is_null()) {
        auto read = parse_mail(reader, *mail);
        if (!read) return std::unexpected(std::move(read.error()));
        settings.mail = std::move(*read);
    }
    if (lekta) {
        auto addresses = reader.texts(*lekta);
        if (!addresses) return std::unexpected(std::move(addresses.error()));
        settings.lekta = std::move(*addresses);
    }
    return settings;
}

std::expected<KindleSettings, std::string> read_kindle_settings(const std::filesystem::path& folder) {
    auto text = read_file_bytes(folder / kKindleSettingsFileName);
    if (!text) {
        if (text.error().os_code == ENOENT) return KindleSettings{};
        return std::unexpected("The Kindle settings could not be read: " + text.error().message);
    }
    auto settings = parse_kindle_settings(*text);
    if (!settings) {
        return std::unexpected("The Kindle settings (" + std::string(kKindleSettingsFileName) + ") are damaged: " +
                               settings.error().message);
    }
    return std::move(*settings);
}

std::string serialize_kindle_settings(const KindleSettings& settings) {
    JsonWriter out(JsonWriter::Style::pretty);
    out.begin_object();
    out.key("reader");
    if (settings.reader) out.string(reader_kind_name(*settings.reader));
    else out.null();
    out.key("drive").optional_string(settings.drive);
    out.key("method").string(delivery_method_name(settings.method));
    out.key("mail");
    if (settings.mail) {
        out.begin_object();
        out.key("kindle").string_array(settings.mail->kindle);
        out.key("from").string(settings.mail->from);
        out.key("host").string(settings.mail->host);
        out.key("port").unsigned_integer(settings.mail->port);
        out.key("username").string(settings.mail->username);
        out.end_object();
    } else {
        out.null();
    }
    out.key("lekta").string_array(settings.lekta);
    out.end_object();
    return out.take();
}

}  // namespace lekta
