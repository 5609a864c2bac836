#pragma once

// The lookup commands: find_metadata {bookId} answers the matches that the metadata source
// finds for a stored book; fetch_cover {query} answers the cover for one match, or null.
// Each holds the library lock only while it reads the book, and a plugin call holds one pool
// thread for up to the plugin's time-out, so lookups never hold up each other or other commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/metadata/lookup_query.hpp"
#include "app/metadata/metadata_candidates.hpp"
#include "plugin/plugin.hpp"
#include "plugin/replies.hpp"

namespace lekta::app {

// The stored book, read under the library lock: "book {id} not found" when there is none.
std::expected<Book, std::string> find_metadata_blocking(AppState& state, Sync* sync, std::int64_t book_id);

// Runs "metadata.identify" with the query and makes the usable matches of its answer.
plugin::PluginResult<std::vector<MetadataCandidate>> identify_metadata_blocking(const plugin::Plugin& plugin,
                                                                               const LookupQuery& query);

// Runs "cover.download" with the query exactly as given; none when the plugin found no cover.
plugin::PluginResult<std::optional<plugin::CoverImage>> fetch_cover_blocking(const plugin::Plugin& plugin,
                                                                            const LookupQuery& query);

void register_metadata_commands(CommandTable& table);

}  // namespace lekta::app
