/*
 * Builds the server requests behind the shelf and loan commands. A step puts ids into the numbered
 * gaps of a path template, adds a JSON body where the server needs more than the path, and returns
 * what relay gives back, so success and failure reach the caller unchanged. Nothing is kept
 * between the steps. The names end in _blocking because the calling thread waits for the result.
 */
#include "app/circles/shelf_steps.hpp"

#include "core/base/json_writer.hpp"

namespace lekta::app {

RelayResult circle_shelf_blocking(const AccountAccess& access, const std::string& circle) {
    return relay(access, RelayRequest::get("/v1/circles/{0}/shelf", {{circle}}));
}

RelayResult shelf_cover_blocking(const AccountAccess& access, const std::string& circle,
                                 const std::string& owner, const std::string& sha) {
    // The number in a gap is the index in the argument list, not the position in the path: {0} is
    // sha, although it comes last in the address. Reordering the list means renumbering the
    // template.
    return relay(access, RelayRequest::get("/v1/circles/{1}/covers/{2}/{0}",
                                           {{sha, IdRule::CoverSha}, {circle}, {owner}},
                                           RelayAnswer::CoverBytes));
}

// One address serves both directions, and only the flag differs: stopping for books a and b sends
// {"books":["a","b"],"share":false}.
RelayResult share_books_blocking(const AccountAccess& access, const std::string& circle,
                                 const std::vector<std::string>& books, bool share) {
    JsonWriter body;
    body.begin_object().key("books").string_array(books).key("share").boolean(share).end_object();
    return relay(access, RelayRequest::post("/v1/circles/{0}/shares", {{circle}}, body.take()));
}

RelayResult borrow_book_blocking(const AccountAccess& access, const std::string& circle,
                                 const std::string& owner, const std::string& book) {
    return relay(access,
                 RelayRequest::post("/v1/circles/{0}/borrow", {{circle}},
                                    json_object_of_texts({{"owner", owner}, {"book", book}}),
                                    RelayAnswer::AsReceived));
}

RelayResult lend_book_blocking(const AccountAccess& access, const std::string& loan) {
    return relay(access, RelayRequest::post("/v1/loans/{0}/lend", {{loan}}, "{}"));
}

RelayResult end_loan_blocking(const AccountAccess& access, const std::string& loan) {
    return relay(access, RelayRequest::remove("/v1/loans/{0}", {{loan}}));
}

RelayResult loans_blocking(const AccountAccess& access) {
    return relay(access, RelayRequest::get("/v1/loans"));
}

RelayResult save_loan_place_blocking(const AccountAccess& access, const std::string& loan,
                                     const JsonValue& place) {
    JsonWriter body;
    // The place is nested as JSON, not as quoted text: {"chapter":3} is sent as
    // {"place":{"chapter":3}}.
    body.begin_object().key("place").json(to_ordered_json(place)).end_object();
    return relay(access, RelayRequest::post("/v1/loans/{0}/place", {{loan}}, body.take()));
}

}  // namespace lekta::app
