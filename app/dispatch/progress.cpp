/*
 * Writes a done and total pair as JSON and hands it to the state's event sink under the given
 * name. A missing sink is the one failure reported, since the sink's emit returns nothing.
 */
#include "app/dispatch/progress.hpp"

#include "core/base/json_writer.hpp"

namespace lekta::app {

std::string progress_json(const Progress& progress) {
    JsonWriter out;
    out.begin_object().key("done").unsigned_integer(progress.done).key("total").unsigned_integer(progress.total);
    out.end_object();
    return out.take();
}

std::expected<void, std::string> emit_progress(const AppState& state, std::string_view event, std::uint64_t done,
                                               std::uint64_t total) {
    if (!state.events) return std::unexpected("events cannot reach the page: no window");
    state.events->emit(std::string(event), progress_json(Progress{done, total}));
    return {};
}

}  // namespace lekta::app
