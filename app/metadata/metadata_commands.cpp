/*
 * Answers the page's two lookups through the calibre bridge. find_metadata reads a stored book,
 * turns it into a query, runs the identify hook and writes the usable matches; fetch_cover takes a
 * query sent back by the page and runs the cover hook. The functions ending in _blocking do the
 * work and return errors as values, while the two command functions check arguments, fetch the
 * state and turn those errors into error replies.
 */
#include "app/metadata/metadata_commands.hpp"

#include "app/dispatch/with_library.hpp"
#include "core/library/book_loading.hpp"
#include "plugin/hook_runner.hpp"

namespace lekta::app {

namespace {

constexpr const char* kIdentifyHook = "metadata.identify";
constexpr const char* kCoverHook = "cover.download";

// Runs one lookup hook with the query's payload and reads the hook's reply.
template <typename Reply>
plugin::PluginResult<Reply> run_lookup_hook(const plugin::Plugin& plugin, plugin::Capability capability,
                                            const char* hook, const LookupQuery& query) {
    // Reply must match the hook: nothing here ties the two together, and the name is passed on
    // both to the run and to the reading of its output.
    auto output = plugin::run_plugin_hook(plugin, capability, {hook, identify_payload_to_json(query)});
    if (!output) return std::unexpected(std::move(output.error()));
    return plugin::read_hook_reply<Reply>(hook, *output);
}

// The calibre bridge, or the reason kept at start-up as the error.
std::expected<std::shared_ptr<const plugin::Plugin>, std::string> metadata_plugin(const AppState& state) {
    if (!state.metadata_source.available()) return std::unexpected(state.metadata_source.unavailable_reason);
    return state.metadata_source.plugin;
}

CommandReply find_metadata(const CommandContext& context) {
    auto id = context.args.integer("bookId");
    if (!id) return error_reply(id.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto plugin = metadata_plugin(**state);
    // Checked before the book is read, so without a bridge the answer is the kept reason even for
    // a book id that does not exist.
    if (!plugin) return error_reply(plugin.error());
    auto book = find_metadata_blocking(**state, context.sync.get(), *id);
    if (!book) return error_reply(book.error());
    auto candidates = identify_metadata_blocking(**plugin, lookup_query_from_book(book->metadata));
    if (!candidates) return error_reply(plugin::plugin_error_to_string(std::move(candidates.error())));
    JsonWriter out;
    out.begin_array();
    for (const MetadataCandidate& candidate : *candidates) write_metadata_candidate(out, candidate);
    out.end_array();
    return json_reply(out.take());
}

CommandReply fetch_cover(const CommandContext& context) {
    auto value = context.args.value("query");
    if (!value) return error_reply(value.error());
    auto query = read_lookup_query(**value);
    if (!query) return error_reply(context.args.invalid("query", query.error()));
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto plugin = metadata_plugin(**state);
    if (!plugin) return error_reply(plugin.error());
    auto cover = fetch_cover_blocking(**plugin, *query);
    if (!cover) return error_reply(plugin::plugin_error_to_string(std::move(cover.error())));
    // There are two layers: the outer result holds an error when the lookup failed, while an empty
    // inner optional means it ran but found no cover, which is a null reply and not an error.
    if (!*cover) return null_reply();
    JsonWriter out;
    plugin::write_cover_image(out, **cover);
    return json_reply(out.take());
}

}  // namespace

std::expected<Book, std::string> find_metadata_blocking(AppState& state, Sync* sync, std::int64_t book_id) {
    return with_library(state, sync, [&](Library& library) -> std::expected<Book, std::string> {
        // Three outcomes are told apart: a core error, no such book, or the book. The last is
        // moved out, so the caller has its own Book to work from once with_library has returned.
        auto loaded = load_book(library, book_id);
        if (!loaded) return std::unexpected(core_error_to_string(loaded.error()));
        if (!*loaded) return std::unexpected("book " + std::to_string(book_id) + " not found");
        return std::move(**loaded);
    });
}

plugin::PluginResult<std::vector<MetadataCandidate>> identify_metadata_blocking(const plugin::Plugin& plugin,
                                                                               const LookupQuery& query) {
    auto reply = run_lookup_hook<plugin::CandidatesReply>(plugin, plugin::Capability::MetadataRead, kIdentifyHook, query);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // An answer with no usable match is an empty list, which find_metadata writes as [] and not as
    // an error.
    return candidates_to_metadata(std::move(reply->candidates));
}

plugin::PluginResult<std::optional<plugin::CoverImage>> fetch_cover_blocking(const plugin::Plugin& plugin,
                                                                            const LookupQuery& query) {
    auto reply = run_lookup_hook<plugin::CoverReply>(plugin, plugin::Capability::CoverFetch, kCoverHook, query);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::move(reply->cover);
}

void register_metadata_commands(CommandTable& table) {
    table.add("find_metadata", RunsOn::Pool, find_metadata);
    table.add("fetch_cover", RunsOn::Pool, fetch_cover);
}

}  // namespace lekta::app
