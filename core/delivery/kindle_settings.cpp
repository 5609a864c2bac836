/*
 * Converts the delivery settings between their JSON file and KindleSettings. Text from the file
 * and values from a command both pass through read_settings, so they obey the same rules; the
 * file's path adds a position to the reason of a refusal. Enumerations travel as names whose array
 * index is the enumerator's value. Saving goes through the same writer that produces the JSON
 * object elsewhere, into a replacement file that takes the old one's place at the commit.
 */
#include "core/delivery/kindle_settings.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "core/base/json_reader.hpp"
#include "core/base/json_record.hpp"
#include "core/base/replacing_file.hpp"

namespace lekta {

namespace {

// The order must match ReaderKind, because the index is cast to the enumerator and back: "tolino"
// is at index 3, which is ReaderKind::tolino. A new kind needs its name at the same position here.
constexpr std::array<std::string_view, 5> kReaderKinds{"kindle", "kobo", "pocketbook", "tolino", "other"};
// Bound to DeliveryMethod by position in the same way.
constexpr std::array<std::string_view, 3> kDeliveryMethods{"app", "lekta", "email"};

template <std::size_t N>
std::optional<std::size_t> position_of(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return i;
    }
    return std::nullopt;
}

// For "fax" among the delivery methods this gives: unknown variant `fax`, expected one of `app`,
// `lekta`, `email`.
template <std::size_t N>
std::string unknown_variant(std::string_view value, const std::array<std::string_view, N>& names) {
    std::string text = "unknown variant `" + std::string(value) + "`, expected one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) text += ", ";
        text += "`" + std::string(names[i]) + "`";
    }
    return text;
}

// One of the names, as its index.
template <std::size_t N>
std::expected<std::size_t, std::string> read_variant(const JsonValue& value, const std::array<std::string_view, N>& names,
                                                     std::string_view expecting) {
    if (!value.is_string()) return std::unexpected("invalid type: " + unexpected_value_text(value) + ", expected " + std::string(expecting));
    if (const auto at = position_of(names, value.string)) return *at;
    return std::unexpected(unknown_variant(value.string, names));
}

// All five members are required, so a mail object with one left out is refused as a whole. `place`
// may be null, when the caller has no text to point into.
ReadResult read_mail(const JsonValue& value, MailSettings& mail, RecordPlace* place) {
    return read_record(value, "struct MailSettings",
                       {
                           {"kindle", true, [&](const JsonValue& v) { return store(read_text_list(v), mail.kindle); }},
                           {"from", true, [&](const JsonValue& v) { return store(read_text(v), mail.from); }},
                           {"host", true, [&](const JsonValue& v) { return store(read_text(v), mail.host); }},
                           {"port", true, [&](const JsonValue& v) { return store(read_u16(v), mail.port); }},
                           {"username", true, [&](const JsonValue& v) { return store(read_text(v), mail.username); }},
                       },
                       place);
}

ReadResult read_settings(const JsonValue& value, KindleSettings& settings, RecordPlace* place) {
    settings.reader = ReaderKind::kindle;  // a file without "reader" was written for a Kindle
    return read_record(
        value, "struct KindleSettings",
        {
            {"reader", false,
             [&](const JsonValue& v) -> ReadResult {
                 // An explicit null means that no reader is chosen, unlike a missing member, which
                 // keeps the kindle set above.
                 if (v.is_null()) {
                     settings.reader.reset();
                     return {};
                 }
                 auto kind = read_variant(v, kReaderKinds, "enum ReaderKind");
                 if (!kind) return std::unexpected(std::move(kind.error()));
                 settings.reader = static_cast<ReaderKind>(*kind);
                 return {};
             }},
            {"drive", false, [&](const JsonValue& v) { return store(read_optional_text(v), settings.drive); }},
            {"method", true,
             [&](const JsonValue& v) -> ReadResult {
                 auto method = read_variant(v, kDeliveryMethods, "enum DeliveryMethod");
                 if (!method) return std::unexpected(std::move(method.error()));
                 settings.method = static_cast<DeliveryMethod>(*method);
                 return {};
             }},
            {"mail", false,
             [&](const JsonValue& v) -> ReadResult {
                 if (v.is_null()) {
                     settings.mail.reset();
                     return {};
                 }
                 // Filled apart from the settings, so they never hold a half-read account.
                 MailSettings mail;
                 // Passing on the same `place` lets a failure inside the mail object report its
                 // own position.
                 if (auto read = read_mail(v, mail, place); !read) return read;
                 settings.mail = std::move(mail);
                 return {};
             }},
            {"lekta", false, [&](const JsonValue& v) { return store(read_text_list(v), settings.lekta); }},
        },
        place);
}

// The reason with its place last, "{what} at line L column C", where the place is the last
// character read, as the JSON reader gives it for syntax errors.
std::string with_place(std::string_view text, std::string what, std::size_t offset) {
    // The offset lies just past the last character read, so 10 points at the character with index
    // 9; 0 stays 0 instead of wrapping around. Removing the comma turns ", column" into " column".
    std::string place = json_place(text, offset > 0 ? offset - 1 : 0);  // " at line L, column C"
    if (const auto comma = place.find(','); comma != std::string::npos) place.erase(comma, 1);
    return what + place;
}

// The JSON reader's own syntax errors, "parse error at line L, column C: {what}", with the
// place put last.
std::string syntax_reason(const std::string& message) {
    constexpr std::string_view head = "parse error at line ";
    const auto colon = message.find(": ");
    const auto comma = message.find(", column ");
    // A message of another shape passes through unchanged. The last test makes sure that the comma
    // belongs to the position and not to the reason after the colon.
    if (!message.starts_with(head) || colon == std::string::npos || comma == std::string::npos || comma > colon) {
        return message;
    }
    return message.substr(colon + 2) + " at line " + message.substr(head.size(), comma - head.size()) + " column " +
           message.substr(comma + 9, colon - comma - 9);
}

}  // namespace

std::optional<ReaderKind> match_reader_kind(std::string_view name) {
    const auto at = position_of(kReaderKinds, name);
    if (!at) return std::nullopt;
    return static_cast<ReaderKind>(*at);
}

std::string_view reader_kind_name(ReaderKind kind) { return kReaderKinds[static_cast<std::size_t>(kind)]; }
std::string_view delivery_method_name(DeliveryMethod method) { return kDeliveryMethods[static_cast<std::size_t>(method)]; }

std::expected<KindleSettings, std::string> parse_kindle_settings(std::string_view text) {
    // Duplicates are let through here, so that a repeated unknown member does no harm; known
    // members given twice are refused while the record is read.
    auto root = read_json(text, JsonReadOptions{.refuse_duplicate_keys = false});
    if (!root) return std::unexpected(syntax_reason(root.error().message));
    KindleSettings settings;
    RecordPlace place;
    if (auto read = read_settings(*root, settings, &place); !read) {
        // Without a recorded offset the reason points at the end of the text.
        return std::unexpected(with_place(text, std::move(read.error()), place.offset.value_or(text.size())));
    }
    return settings;
}

std::expected<KindleSettings, std::string> kindle_settings_from_json(const JsonValue& value) {
    KindleSettings settings;
    if (auto read = read_settings(value, settings, nullptr); !read) return std::unexpected(std::move(read.error()));
    return settings;
}

std::expected<KindleSettings, std::string> read_kindle_settings(const std::filesystem::path& folder) {
    auto text = read_file_bytes(folder / kKindleSettingsFileName);
    if (!text) {
        // Just a missing file counts as having no settings. Other failures are reported, so that
        // settings which exist but cannot be read are not taken for the defaults. Those defaults
        // have no reader, whereas a file without "reader" reads as kindle.
        if (text.error().os_code == ENOENT) return KindleSettings{};
        return std::unexpected("The Kindle settings could not be read: " + text.error().message);
    }
    auto settings = parse_kindle_settings(*text);
    if (!settings) {
        return std::unexpected("The Kindle settings (" + std::string(kKindleSettingsFileName) + ") are damaged: " +
                               settings.error());
    }
    return std::move(*settings);
}

void write_kindle_settings_object(JsonWriter& out, const KindleSettings& settings) {
    out.begin_object();
    out.key("reader");
    // The null has to be written out: if the member were left out, an unset reader would come back
    // as kindle on the next read.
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
}

std::string serialize_kindle_settings(const KindleSettings& settings) {
    JsonWriter out(JsonWriter::Style::pretty);
    write_kindle_settings_object(out, settings);
    return out.take();
}

std::expected<void, std::string> write_kindle_settings(const std::filesystem::path& folder,
                                                       const KindleSettings& settings) {
    // The steps run in a lambda so that a failure in any of them gets its user-facing prefix in
    // one place below.
    auto saved = [&]() -> CoreResult<void> {
        const std::filesystem::path path = folder / kKindleSettingsFileName;
        auto file = ReplacingFile::create(path);
        if (!file) return std::unexpected(std::move(file.error()));
        // Rewriting a file keeps its permission bits, as writing it in place would.
        if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // Done before the commit, so the file already has its old permission bits when it
            // appears under the real name.
            if (auto kept = file->set_permissions(st.st_mode); !kept) return kept;
        }
        if (auto written = file->write(serialize_kindle_settings(settings)); !written) return written;
        return file->commit();
    }();
    if (!saved) return std::unexpected("The Kindle settings could not be saved: " + saved.error().message);
    return {};
}

}  // namespace lekta
