/*
 * Turns the JSON text of a manifest into a `BackupManifest`, or answers the first fault met. The
 * text is parsed into a tree, the format version is checked, and only then does a reader walk down
 * from the root through books, files, collections and series marks. The record methods find
 * members by name, check that the required ones are there and convert them one by one. Faults
 * travel back up through `field`, which adds the member name at each level, and become a
 * `CoreError` at the very end.
 */
#include <array>
#include <limits>

#include "core/backup/backup_manifest.hpp"
#include "core/base/json_reader.hpp"

namespace lekta {

namespace {

// The nesting limit handed to the parser. A text refused for its depth gets the same answer as one
// that is not JSON at all.
constexpr std::size_t kMaxManifestDepth = 128;

// Inside the reader faults stay `JsonReadError`, so that outer levels can still extend the
// message.
template <typename T>
using Read = std::expected<T, JsonReadError>;

// The members of one object that a record knows, by position in `names`; of a repeated key
// the last one counts, unknown keys are passed over whatever their value.
template <std::size_t N>
std::array<const JsonValue*, N> pick_members(const JsonValue& object, const std::array<std::string_view, N>& names) {
    // All entries start as null pointers, and null means that the member is absent. A member
    // written as JSON `null` has a pointer like any other, so callers that accept it test
    // `is_null` separately. The pointers lead into `object` and are valid only as long as the
    // parsed tree lives.
    std::array<const JsonValue*, N> found{};
    for (const auto& member : object.members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (member.name == names[i]) {
                found[i] = &member.value;
                break;
            }
        }
    }
    return found;
}

// A record reader over one text: every fault names the member it was found in.
class ManifestReader {
public:
    explicit ManifestReader(std::string_view text) : text_(text), typed_(text) {}

    // Puts a name in front of the message, so nested calls build a path from the inside out. A bad
    // size in a file of a book ends as "`books`: `files`: `size`: ..."; which element of a list
    // was at fault is not part of the path.
    JsonReadError in_member(std::string_view name, JsonReadError error) const {
        error.message = "`" + std::string(name) + "`: " + error.message;
        return error;
    }

    // Checks the type only and hands back the same value; `what` is how the error text names the
    // expected record.
    Read<const JsonValue*> object(const JsonValue& value, std::string_view what) const {
        if (!value.is_object()) return std::unexpected(typed_.wrong_type(value, what));
        return &value;
    }

    // An object of which every named member must be there.
    template <std::size_t N>
    Read<std::array<const JsonValue*, N>> all_members(const JsonValue& value, std::string_view what,
                                                      const std::array<std::string_view, N>& names) const {
        auto checked = object(value, what);
        if (!checked) return std::unexpected(std::move(checked.error()));
        const auto m = pick_members(value, names);
        // Only presence is tested here, in the order of `names`, so of several missing members the
        // first in that order is reported. The result keeps the same order, and callers reach
        // members by these positions.
        for (std::size_t i = 0; i < N; ++i) {
            if (!m[i]) return std::unexpected(typed_.missing_field(value, names[i]));
        }
        return m;
    }

    // Labels a read that has already been made: the argument is evaluated before the call, and a
    // success passes through unchanged. The label belongs here and not in the typed reads, which
    // do not know which member they are reading.
    template <typename T>
    Read<T> field(std::string_view name, Read<T> read) const {
        if (!read) return std::unexpected(in_member(name, std::move(read.error())));
        return read;
    }

    // The limit is inclusive, and callers rely on it when they narrow the result: with a maximum
    // of 255, 255 passes and 256 is an error, so the cast to eight bits loses nothing.
    Read<std::uint64_t> unsigned_at_most(const JsonValue& value, std::uint64_t max) const {
        auto number = typed_.uint64(value);
        if (!number) return number;
        if (*number > max) {
            return std::unexpected(typed_.error(value, "invalid value: integer `" + std::to_string(*number) +
                                                           "`, expected at most " + std::to_string(max)));
        }
        return number;
    }

    // Finds the variant whose name equals the text exactly. The `variants` array decides what is
    // accepted: an enumerator left out of it is refused even if `name_of` has a name for it. The
    // array's order is also the order of the names in the error text.
    template <typename Enum, std::size_t N>
    Read<Enum> enumeration(const JsonValue& value, const std::array<Enum, N>& variants,
                           std::string_view (*name_of)(Enum)) const {
        auto text = typed_.text(value);
        if (!text) return std::unexpected(std::move(text.error()));
        for (Enum variant : variants) {
            if (name_of(variant) == *text) return variant;
        }
        std::string expected;
        for (Enum variant : variants) {
            if (!expected.empty()) expected += ", ";
            expected += "`" + std::string(name_of(variant)) + "`";
        }
        return std::unexpected(typed_.error(value, "unknown variant `" + *text + "`, expected one of " + expected));
    }

    // `BookStatus::none` is a value with a name like the others, so a book without a status can
    // state so in the text.
    Read<BookStatus> status(const JsonValue& value) const {
        static constexpr std::array kStatuses{BookStatus::none, BookStatus::want_to_read, BookStatus::reading,
                                              BookStatus::finished};
        return enumeration(value, kStatuses, &book_status_name);
    }

    // Reads by field number instead of by a list of names, since the names belong to the metadata
    // code. Members are first sorted into slots, then converted.
    Read<Metadata> metadata(const JsonValue& value) const {
        auto checked = object(value, "struct Metadata");
        if (!checked) return std::unexpected(std::move(checked.error()));
        // The enumerator's number is the slot, so the ten fields must be numbered 0 to 9. A new
        // `MetadataField` needs a larger array here and a case in `store_metadata_field`.
        std::array<const JsonValue*, 10> fields{};
        for (const auto& member : value.members) {
            // A name that matches no field is ignored, and a repeated one overwrites its slot,
            // which gives the same last-one-counts rule as `pick_members`.
            if (const auto field = match_metadata_field(member.name)) fields[static_cast<std::size_t>(*field)] = &member.value;
        }
        Metadata metadata;
        // Going by field number makes the reported fault independent of the order in which the
        // text lists its members.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto field = static_cast<MetadataField>(i);
            const std::string_view name = metadata_field_name(field);
            const JsonValue* member = fields[i];
            // These four must be present, even if a list is empty; the other six may be absent and
            // then keep the default of a fresh `Metadata`.
            const bool required_field = field == MetadataField::title || field == MetadataField::authors ||
                                        field == MetadataField::identifiers || field == MetadataField::tags;
            if (!member) {
                if (required_field) return std::unexpected(typed_.missing_field(value, name));
                continue;
            }
            Read<void> stored = store_metadata_field(metadata, field, *member);
            if (!stored) return std::unexpected(in_member(name, std::move(stored.error())));
        }
        return metadata;
    }

    // All three members are required: a position is read whole or the manifest is refused.
    Read<ReadingPosition> position(const JsonValue& value) const {
        static constexpr std::array<std::string_view, 3> kNames{"chapter", "offset", "progress"};
        auto members = all_members(value, "struct ReadingPosition", kNames);
        if (!members) return std::unexpected(std::move(members.error()));
        const auto& m = *members;
        ReadingPosition position;
        auto chapter = field(kNames[0], typed_.text(*m[0]));
        if (!chapter) return std::unexpected(std::move(chapter.error()));
        // The bound is that of the 32-bit field below. 4294967295 is accepted, while 4294967296 is
        // an error and does not wrap round to 0.
        auto offset = field(kNames[1], unsigned_at_most(*m[1], std::numeric_limits<std::uint32_t>::max()));
        if (!offset) return std::unexpected(std::move(offset.error()));
        auto progress = field(kNames[2], typed_.number(*m[2]));
        if (!progress) return std::unexpected(std::move(progress.error()));
        position.chapter = std::move(*chapter);
        position.offset = static_cast<std::uint32_t>(*offset);
        position.progress = *progress;
        return position;
    }

    // Checks types and variant names only. Size and hash are taken over as written; nothing here
    // compares them with a file.
    Read<SavedFile> saved_file(const JsonValue& value) const {
        static constexpr std::array<std::string_view, 5> kNames{"path", "format", "protection", "size", "sha256"};
        // `unknown` is an accepted value in both lists, but a name outside the lists is an error
        // and is not turned into `unknown`.
        static constexpr std::array kFormats{Format::epub, Format::pdf,  Format::mobi, Format::azw3,
                                             Format::cbz,  Format::cbr,  Format::txt,  Format::unknown};
        static constexpr std::array kProtections{Protection::none, Protection::drm, Protection::unknown};
        auto members = all_members(value, "struct SavedFile", kNames);
        if (!members) return std::unexpected(std::move(members.error()));
        const auto& m = *members;
        SavedFile file;
        auto path = field(kNames[0], typed_.text(*m[0]));
        if (!path) return std::unexpected(std::move(path.error()));
        auto format = field(kNames[1], enumeration(*m[1], kFormats, &format_name));
        if (!format) return std::unexpected(std::move(format.error()));
        auto protection = field(kNames[2], enumeration(*m[2], kProtections, &protection_name));
        if (!protection) return std::unexpected(std::move(protection.error()));
        auto size = field(kNames[3], typed_.uint64(*m[3]));
        if (!size) return std::unexpected(std::move(size.error()));
        auto sha256 = field(kNames[4], typed_.text(*m[4]));
        if (!sha256) return std::unexpected(std::move(sha256.error()));
        // The record is filled only after all five reads have succeeded.
        file.path = std::move(*path);
        file.format = *format;
        file.protection = *protection;
        file.size = *size;
        file.sha256 = std::move(*sha256);
        return file;
    }

    // Unlike the smaller records, a book may lack some members, so it uses `pick_members` and
    // checks the required ones itself.
    Read<SavedBook> saved_book(const JsonValue& value) const {
        static constexpr std::array<std::string_view, 9> kNames{"uuid",   "added_at", "metadata", "starred", "status",
                                                                 "rating", "position", "cover",    "files"};
        auto checked = object(value, "struct SavedBook");
        if (!checked) return std::unexpected(std::move(checked.error()));
        const auto m = pick_members(value, kNames);
        // Positions in `kNames`: uuid, added_at, metadata and files. Reordering the names means
        // changing these numbers and the `m[...]` indices below.
        for (std::size_t i : {0, 1, 2, 8}) {
            if (!m[i]) return std::unexpected(typed_.missing_field(value, kNames[i]));
        }
        SavedBook book;
        auto uuid = field(kNames[0], typed_.text(*m[0]));
        if (!uuid) return std::unexpected(std::move(uuid.error()));
        book.uuid = std::move(*uuid);
        auto added_at = field(kNames[1], typed_.text(*m[1]));
        if (!added_at) return std::unexpected(std::move(added_at.error()));
        book.added_at = std::move(*added_at);
        // `this->` is needed because the variable being declared already hides the method of the
        // same name; the same holds for status and position below.
        auto metadata = field(kNames[2], this->metadata(*m[2]));
        if (!metadata) return std::unexpected(std::move(metadata.error()));
        book.metadata = std::move(*metadata);
        // If the member is absent, the default of `SavedBook` stays. An explicit `null` is not
        // treated as absent here, as it is for rating and position.
        if (m[3]) {
            auto starred = field(kNames[3], typed_.boolean(*m[3]));
            if (!starred) return std::unexpected(std::move(starred.error()));
            book.starred = *starred;
        }
        if (m[4]) {
            auto status = field(kNames[4], this->status(*m[4]));
            if (!status) return std::unexpected(std::move(status.error()));
            book.status = *status;
        }
        // `null` and an absent member both mean no rating; the writer puts `null` for a book
        // without one.
        if (m[5] && !m[5]->is_null()) {
            // 255 is the limit of the eight-bit field; no narrower scale is enforced at this
            // point.
            auto rating = field(kNames[5], unsigned_at_most(*m[5], 255));
            if (!rating) return std::unexpected(std::move(rating.error()));
            book.rating = static_cast<std::uint8_t>(*rating);
        }
        if (m[6] && !m[6]->is_null()) {
            auto position = field(kNames[6], this->position(*m[6]));
            if (!position) return std::unexpected(std::move(position.error()));
            book.position = std::move(*position);
        }
        if (m[7]) {
            auto cover = field(kNames[7], typed_.optional_text(*m[7]));
            if (!cover) return std::unexpected(std::move(cover.error()));
            book.cover = std::move(*cover);
        }
        // An empty list of files is accepted, but the member itself has to be there.
        auto files = field(kNames[8], list(*m[8], "a sequence of SavedFile", &ManifestReader::saved_file));
        if (!files) return std::unexpected(std::move(files.error()));
        book.files = std::move(*files);
        return book;
    }

    // The books are uuids. Whether they occur among the manifest's books is not checked here; the
    // restore skips those it has no merged book for.
    Read<SavedCollection> saved_collection(const JsonValue& value) const {
        static constexpr std::array<std::string_view, 2> kNames{"name", "books"};
        auto members = all_members(value, "struct SavedCollection", kNames);
        if (!members) return std::unexpected(std::move(members.error()));
        const auto& m = *members;
        auto name = field(kNames[0], typed_.text(*m[0]));
        if (!name) return std::unexpected(std::move(name.error()));
        auto books = field(kNames[1], typed_.texts(*m[1]));
        if (!books) return std::unexpected(std::move(books.error()));
        return SavedCollection{std::move(*name), std::move(*books)};
    }

    // Here starred and status are required, although a book may leave them out.
    Read<SeriesMark> series_mark(const JsonValue& value) const {
        static constexpr std::array<std::string_view, 3> kNames{"name", "starred", "status"};
        auto members = all_members(value, "struct SeriesMark", kNames);
        if (!members) return std::unexpected(std::move(members.error()));
        const auto& m = *members;
        auto name = field(kNames[0], typed_.text(*m[0]));
        if (!name) return std::unexpected(std::move(name.error()));
        auto starred = field(kNames[1], typed_.boolean(*m[1]));
        if (!starred) return std::unexpected(std::move(starred.error()));
        auto status = field(kNames[2], this->status(*m[2]));
        if (!status) return std::unexpected(std::move(status.error()));
        return SeriesMark{std::move(*name), *starred, *status};
    }

    // Reads an array with the given record method, passed as a member pointer so that books,
    // files, collections and marks share one loop. Order is kept. One bad element fails the whole
    // list, and through it the manifest, so a caller does not get a shortened list.
    template <typename T>
    Read<std::vector<T>> list(const JsonValue& value, std::string_view expected,
                              Read<T> (ManifestReader::*element)(const JsonValue&) const) const {
        if (!value.is_array()) return std::unexpected(typed_.wrong_type(value, expected));
        std::vector<T> out;
        out.reserve(value.elements.size());
        for (const auto& item : value.elements) {
            auto read = (this->*element)(item);
            if (!read) return std::unexpected(std::move(read.error()));
            out.push_back(std::move(*read));
        }
        return out;
    }

    // Fills the manifest from the root object. The version comes as an argument because it was
    // checked before this reader was made.
    Read<BackupManifest> manifest(const JsonValue& root, std::uint64_t version) const {
        static constexpr std::array<std::string_view, 6> kNames{"app",         "created", "books",
                                                                "collections", "series",  "settings"};
        const auto m = pick_members(root, kNames);
        // Only app, created and books are required. A manifest without collections, series or
        // settings is read and leaves those at their defaults.
        for (std::size_t i : {0, 1, 2}) {
            if (!m[i]) return std::unexpected(typed_.missing_field(root, kNames[i]));
        }
        BackupManifest manifest;
        manifest.lekta_backup = version;
        auto app = field(kNames[0], typed_.text(*m[0]));
        if (!app) return std::unexpected(std::move(app.error()));
        manifest.app = std::move(*app);
        auto created = field(kNames[1], typed_.text(*m[1]));
        if (!created) return std::unexpected(std::move(created.error()));
        manifest.created = std::move(*created);
        auto books = field(kNames[2], list(*m[2], "a sequence of SavedBook", &ManifestReader::saved_book));
        if (!books) return std::unexpected(std::move(books.error()));
        manifest.books = std::move(*books);
        if (m[3]) {
            auto collections =
                field(kNames[3], list(*m[3], "a sequence of SavedCollection", &ManifestReader::saved_collection));
            if (!collections) return std::unexpected(std::move(collections.error()));
            manifest.collections = std::move(*collections);
        }
        if (m[4]) {
            auto series = field(kNames[4], list(*m[4], "a sequence of SeriesMark", &ManifestReader::series_mark));
            if (!series) return std::unexpected(std::move(series.error()));
            manifest.series = std::move(*series);
        }
        // Settings are kept as plain JSON and not examined, so odd contents cannot make the books
        // unreadable; the restore checks the shape when it uses them.
        if (m[5]) manifest.settings = to_nlohmann_json(*m[5]);
        return manifest;
    }

private:
    // Converts one value to the type of its field. Errors leave here without the field's name,
    // which `metadata` adds. Each helper assigns its target only after a successful read.
    Read<void> store_metadata_field(Metadata& metadata, MetadataField field, const JsonValue& value) const {
        auto text_into = [&](std::string& target) -> Read<void> {
            auto read = typed_.text(value);
            if (!read) return std::unexpected(std::move(read.error()));
            target = std::move(*read);
            return {};
        };
        auto optional_text_into = [&](std::optional<std::string>& target) -> Read<void> {
            auto read = typed_.optional_text(value);
            if (!read) return std::unexpected(std::move(read.error()));
            target = std::move(*read);
            return {};
        };
        auto texts_into = [&](std::vector<std::string>& target) -> Read<void> {
            auto read = typed_.texts(value);
            if (!read) return std::unexpected(std::move(read.error()));
            target = std::move(*read);
            return {};
        };
        // There is no default case, so a compiler can warn when an enumerator has none; the return
        // after the switch serves only values outside the enumeration.
        switch (field) {
            case MetadataField::title: return text_into(metadata.title);
            case MetadataField::authors: return texts_into(metadata.authors);
            case MetadataField::language: return optional_text_into(metadata.language);
            case MetadataField::publisher: return optional_text_into(metadata.publisher);
            case MetadataField::description: return optional_text_into(metadata.description);
            case MetadataField::identifiers: return texts_into(metadata.identifiers);
            case MetadataField::series: return optional_text_into(metadata.series);
            // The braces give `read` a scope of its own; without them the later case labels would
            // jump past its initialisation, which C++ forbids.
            case MetadataField::series_index: {
                auto read = typed_.optional_number(value);
                if (!read) return std::unexpected(std::move(read.error()));
                metadata.series_index = *read;
                return {};
            }
            case MetadataField::tags: return texts_into(metadata.tags);
            case MetadataField::published: return optional_text_into(metadata.published);
        }
        return {};
    }

    std::string_view text_;
    JsonTypedReader typed_;
};

// One answer for broken JSON, a root that is not an object and an unusable version: in these cases
// the text is not recognised as a manifest, so details about members would not help.
CoreError not_a_backup() { return CoreError::invalid(std::string(kNotABackupText)); }

}  // namespace

CoreResult<BackupManifest> read_manifest_text(std::string_view text) {
    // Repeated keys are let through by the parser because `pick_members` settles them by taking
    // the last.
    auto root = read_json(text, JsonReadOptions{.refuse_duplicate_keys = false, .max_depth = kMaxManifestDepth});
    if (!root || !root->is_object()) return std::unexpected(not_a_backup());
    // The version is looked at before the rest, so a manifest of a newer format is reported as
    // newer and not as one with a missing or wrong member.
    const auto version_member = pick_members(*root, std::array<std::string_view, 1>{"lekta_backup"})[0];
    // The version has to be a positive integer: the string "1" is refused by its type and 0 by its
    // value.
    if (!version_member || version_member->type != JsonValue::Type::Unsigned || version_member->unsigned_ == 0) {
        return std::unexpected(not_a_backup());
    }
    // Versions up to the current one go through the same reader, and the number found is kept in
    // the manifest.
    if (version_member->unsigned_ > kBackupFormatVersion) {
        return std::unexpected(CoreError::invalid(std::string(kNewerBackupText)));
    }
    auto manifest = ManifestReader(text).manifest(*root, version_member->unsigned_);
    if (!manifest) return std::unexpected(to_core_error(manifest.error()));
    return std::move(*manifest);
}

}  // namespace lekta
