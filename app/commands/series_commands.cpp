/*
 * Sets the series and position of a single book, and keeps marks (a star and a status) on a series
 * as a whole, by name. set_series answers with the changed book; mark_series and series_marks
 * share write_series_mark, so one mark and a list of marks have the same shape. Optional arguments
 * travel as empty optionals down to the library functions, which receive them as they are.
 */
#include "app/commands/series_commands.hpp"

#include "app/commands/book_record_json.hpp"
#include "core/base/json_record.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/library/collections.hpp"
#include "core/library/series_edit.hpp"

namespace lekta::app {

namespace {

inline constexpr std::string_view kInvalidStatusText = "invalid status";

void write_series_mark(JsonWriter& out, const SeriesMark& mark) {
    out.begin_object();
    out.key("name").string(mark.name);
    out.key("starred").boolean(mark.starred);
    // No key is written before this call, unlike the two members above, so serialize_book_status
    // has to write the key as well as the value.
    serialize_book_status(out, mark.status);
    out.end_object();
}

// An optional member read with `read`; a missing member is none.
template <typename Read>
auto optional_member(const CommandArgs& args, std::string_view key, Read read)
    -> std::expected<typename std::invoke_result_t<Read, const JsonValue&>::value_type, std::string> {
    auto value = args.value(key);
    // Success with a value-initialised result. That means none only because the readers used here
    // give an optional; a reader giving a plain double would turn a missing member into 0.
    if (!value) return {};
    auto decoded = read(**value);
    if (!decoded) return std::unexpected(args.invalid(key, decoded.error()));
    return std::move(*decoded);
}

CommandReply set_series(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto series = context.args.optional_text("series");
    if (!series) return error_reply(series.error());
    auto position = optional_member(context.args, "position", read_optional_f64);
    if (!position) return error_reply(position.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto book = with_library(**state, context.sync.get(), [&](Library& library) {
        // lekta:: names the library function, not this handler. series is moved from, so the
        // callback is good for one run.
        return lekta::set_series(library, *id, std::move(*series), *position);
    });
    if (!book) return error_reply(book.error());
    return json_reply(book_to_json(*book));
}

CommandReply series_marks(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto marks = with_library(**state, context.sync.get(), [](Library& library) { return load_series_marks(library); });
    return reply_with(marks, [](JsonWriter& out, const std::vector<SeriesMark>& list) {
        out.begin_array();
        for (const SeriesMark& mark : list) write_series_mark(out, mark);
        out.end_array();
    });
}

CommandReply mark_series(const CommandContext& context) {
    auto name = context.args.text("name");
    if (!name) return error_reply(name.error());
    auto starred = optional_member(context.args, "starred", read_optional_bool);
    if (!starred) return error_reply(starred.error());
    auto status_text = context.args.optional_text("status");
    if (!status_text) return error_reply(status_text.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    std::optional<BookStatus> status;
    if (*status_text) {
        status = parse_book_status(**status_text);
        // Without this test an unknown word would reach the library as an empty status and look
        // the same as a status that was not sent.
        if (!status) return error_reply(std::string(kInvalidStatusText));
    }
    auto mark = with_library(**state, context.sync.get(), [&](Library& library) {
        return lekta::mark_series(library, *name, *starred, status);
    });
    return reply_with(mark, write_series_mark);
}

}  // namespace

void register_series_commands(CommandTable& table) {
    table.add("set_series", RunsOn::Pool, set_series);
    table.add("series_marks", RunsOn::Pool, series_marks);
    table.add("mark_series", RunsOn::Pool, mark_series);
}

}  // namespace lekta::app
