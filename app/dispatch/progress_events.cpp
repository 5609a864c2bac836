/*
 * Writes done and total as JSON and sends them through the sink the caller passes; with a null
 * sink the JSON is not even built.
 */
#include "app/dispatch/progress_events.hpp"

#include "core/base/json_writer.hpp"

namespace lekta::app {

std::string progress_json(std::uint64_t done, std::uint64_t total) {
    JsonWriter out;
    out.begin_object().key("done").unsigned_integer(done).key("total").unsigned_integer(total).end_object();
    return out.take();
}

void emit_progress(EventSink* events, std::string_view event, std::uint64_t done, std::uint64_t total) {
    if (events) events->emit(std::string(event), progress_json(done, total));
}

}  // namespace lekta::app
