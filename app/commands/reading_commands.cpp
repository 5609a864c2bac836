/*
 * Changes one piece of reading state for one book: its star, status, rating or position. Each
 * handler decodes its arguments, gets the app state and makes a single library call inside
 * with_library, and success is answered with null, not with the book. Star and position go through
 * update_book_field as text for a named column, while status and rating have library functions of
 * their own.
 */
#include "app/commands/reading_commands.hpp"

#include <cmath>

#include "core/base/json_record.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/library/book_details_edit.hpp"
#include "core/library/metadata_edit.hpp"

namespace lekta::app {

namespace {

inline constexpr std::string_view kInvalidStatusText = "invalid status";
inline constexpr std::string_view kProgressText = "Progress must be between 0 and 1";

CommandReply set_starred(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto starred = context.args.boolean("starred");
    if (!starred) return error_reply(starred.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    return reply_null_or_error(with_library(**state, context.sync.get(), [&](Library& library) {
        // The column value is handed over as text, so true becomes "1" and false "0".
        return update_book_field(library, *id, BookColumn::starred, std::string(*starred ? "1" : "0"));
    }));
}

CommandReply set_status(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto text = context.args.text("status");
    if (!text) return error_reply(text.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // The word is parsed after the app state is fetched, so when both fail the caller gets the
    // state's error.
    const auto status = parse_book_status(*text);
    if (!status) return error_reply(std::string(kInvalidStatusText));
    return reply_null_or_error(with_library(**state, context.sync.get(), [&](Library& library) {
        return set_book_status(library, *id, *status);
    }));
}

CommandReply set_rating(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    // Starts empty and stays so when the argument is missing. The command still goes on:
    // save_rating is called with an empty rating, not skipped.
    std::optional<std::uint8_t> rating;
    if (auto value = context.args.value("rating")) {
        auto read = read_optional_u8(**value);
        if (!read) return error_reply(context.args.invalid("rating", read.error()));
        rating = *read;
    }
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    return reply_null_or_error(with_library(**state, context.sync.get(), [&](Library& library) {
        return save_rating(library, *id, rating);
    }));
}

std::expected<ReadingPosition, std::string> decode_position(const CommandArgs& args) {
    auto value = args.value("position");
    if (!value) return std::unexpected(value.error());
    ReadingPosition position;
    auto read = read_record(
        **value, "struct ReadingPosition",
        {
            {"chapter", true, [&](const JsonValue& v) { return store(read_record_text(v), position.chapter); }},
            {"offset", true, [&](const JsonValue& v) { return store(read_u32(v), position.offset); }},
            {"progress", true, [&](const JsonValue& v) { return store(read_f64(v), position.progress); }},
        });
    if (!read) return std::unexpected(args.invalid("position", read.error()));
    return position;
}

CommandReply set_position(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto position = decode_position(context.args);
    if (!position) return error_reply(position.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    return reply_null_or_error(with_library(**state, context.sync.get(), [&](Library& library) -> CoreResult<void> {
        const double progress = position->progress;
        // NaN needs its own test because NaN < 0 and NaN > 1 are both false, so it would pass as a
        // valid progress. Both ends are allowed: 0 and 1 pass, 1.01 is refused. The return comes
        // before the write, so a refused position changes nothing.
        if (std::isnan(progress) || progress < 0 || progress > 1)
            return std::unexpected(CoreError::invalid(std::string(kProgressText)));
        // Chapter, offset and progress are stored together as one JSON text, so a new position
        // replaces all three at once.
        return update_book_field(library, *id, BookColumn::position, position_to_json(*position));
    }));
}

}  // namespace

void register_reading_commands(CommandTable& table) {
    table.add("set_starred", RunsOn::Pool, set_starred);
    table.add("set_status", RunsOn::Pool, set_status);
    table.add("set_rating", RunsOn::Pool, set_rating);
    table.add("set_position", RunsOn::Pool, set_position);
}

}  // namespace lekta::app
