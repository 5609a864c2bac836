/*
 * Asks a server to describe itself and sorts the answers into a usable description, an outdated
 * client, or no such server. describe_server builds on this for the server in use and hides
 * failures by falling back to what is remembered.
 */
#include "app/account/server_description.hpp"

#include "app/account/server_requests.hpp"

namespace lekta::app {

std::expected<Server, std::string> fetch_server_description(const std::string& url) {
    ServerRequest request;
    request.url = url + "/v1/server";
    auto answer = send_server_request(server_agent(RequestLimit::Description), request);
    if (!answer) return std::unexpected(url + " could not be reached: " + answer.error());

    const std::string text = answer->readable_text();
    JsonReadOptions generic;
    generic.refuse_duplicate_keys = false;
    const auto value = read_json(text, generic);
    const auto no_server = std::unexpected(std::string(kNoServerText));
    // A body that was cut off, too long or not UTF-8 arrives here as empty text and is refused as
    // well, whatever the status; a 404 with an HTML page also ends here.
    if (!value) return no_server;

    if (answer->status == 404) {
        const JsonValue* error = last_member(*value, "error");
        if (error && error->is_string() && error->string == "not_found") return default_server();
        return no_server;
    }
    const JsonValue* protocol = last_member(*value, "protocol");
    if (answer->status != 200 || !protocol || !protocol->as_uint64()) return no_server;
    // Protocols 0 and 1 are read on; 2 is the first one refused.
    if (*protocol->as_uint64() >= 2) return std::unexpected("Update Lekta to use this server.");
    auto server = read_server_value(*value, text);
    if (!server) return no_server;
    return std::move(*server);
}

Server describe_server() {
    Server current = connected_server().value_or(default_server());
    auto fetched = fetch_server_description(server_base_url());
    if (!fetched) return current;
    // Keeps the remembered address, whatever `url` the answer carries.
    fetched->url = current.url;
    return std::move(*fetched);
}

}  // namespace lekta::app
