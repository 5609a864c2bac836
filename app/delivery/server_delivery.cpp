/*
 * Builds the two requests to the account server and turns every outcome into either a value or a
 * text for the user. Both calls take one AccountAccess, load the session and the token, add them
 * as headers and pass the request to exchange, which sends it and judges the answer with the
 * reader it is given: read_sent for an upload, read_delivery for the delivery state. Local checks
 * of the addresses, the file name and the size come before the upload request is built.
 */
#include "app/delivery/server_delivery.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/account/account_access.hpp"
#include "app/account/account_session.hpp"
#include "app/account/server_http.hpp"
#include "app/account/server_requests.hpp"
#include "app/delivery/delivery_token.hpp"
#include "core/base/json_reader.hpp"
#include "core/base/json_record.hpp"
#include "core/base/percent_encoding.hpp"
#include "core/base/replacing_file.hpp"
#include "core/base/unicode.hpp"
#include "core/delivery/kindle_addresses.hpp"

namespace lekta::app {

namespace {

constexpr std::string_view kNoUsableFileName = "the book has no usable file name";

// The headers that name this installation and the account: the token as a bearer credential
// when there is one, then the session when signed in.
void add_credentials(ServerRequest& request, const std::optional<std::string>& token,
                     const std::optional<std::string>& session) {
    // kindle_delivery_token gives none for a connected server, so a request to such a server
    // carries the session at most.
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    if (session) request.headers.emplace_back(std::string(kSessionHeader), *session);
}

// Sends the request and judges the answer: a request that cannot be made (a header value
// that cannot be sent included) gives the unreachable text, a status other than 200 the text
// of its refusal, a 200 the answer's body read by `read`. A logged-out result forgets the
// account's session.
template <typename T, typename Read>
std::expected<T, std::string> exchange(const AccountAccess& access, const ServerRequest& request, Read&& read) {
    // The steps sit in a lambda so that each early return still passes through
    // forget_session_if_logged_out below.
    auto outcome = [&]() -> std::expected<T, std::string> {
        auto answer = send_server_request(server_agent(RequestLimit::Json), request);
        if (!answer) return std::unexpected(unreachable_message(answer.error(), access.kind));
        if (answer->status != 200) return std::unexpected(refusal_message(refusal_code(*answer), access.kind));
        auto value = read(answer->readable_text());
        if (!value) return std::unexpected(nonsense_answer_message(value.error(), access.kind));
        // With a void T, as for read_sent, there is no value to move out.
        if constexpr (std::is_void_v<T>) return {};
        else return std::move(*value);
    }();
    return forget_session_if_logged_out(std::move(outcome), access.forget_session);
}

// The answer of /v1/send: any JSON object; its members are not looked at.
std::expected<void, std::string> read_sent(std::string_view text) {
    JsonReadOptions options;
    // The members are ignored, so a repeated one does not matter here; read_delivery keeps the
    // default options and refuses it.
    options.refuse_duplicate_keys = false;
    auto value = read_json(text, options);
    if (!value) return std::unexpected(std::move(value.error().message));
    if (!value->is_object())
        return std::unexpected("invalid type: " + unexpected_value_text(*value) + ", expected struct Sent" +
                               json_place(text, value->end));
    return {};
}

// The last component of the path, when it is a normal name in UTF-8.
std::optional<std::string> usable_file_name(const std::filesystem::path& file) {
    std::string name = file.filename().string();
    // A path that ends in a slash has an empty last component, and "a/.." ends in "..". Each of
    // these gives no name, which stops the delivery before the file is looked at.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
    return name;
}

}  // namespace

std::expected<Delivery, std::string> read_delivery(std::string_view text) {
    auto value = read_json(text);
    if (!value) return std::unexpected(std::move(value.error().message));
    Delivery delivery;
    RecordPlace place;
    // The flag after each name says whether the member is required. The setters write straight
    // into `delivery`, so a member left out keeps the default from the struct.
    auto read = read_record(*value, "struct Delivery",
                            {
                                {"sender", true, [&](const JsonValue& v) { return store(read_text(v), delivery.sender); }},
                                {"subscribed", false,
                                 [&](const JsonValue& v) { return store(read_bool(v), delivery.subscribed); }},
                                {"free", false, [&](const JsonValue& v) { return store(read_u32(v), delivery.free); }},
                                {"left", false, [&](const JsonValue& v) { return store(read_u32(v), delivery.left); }},
                            },
                            &place);
    // Points at the offset read_record noted, or at the end of the value when it noted none.
    if (!read) return std::unexpected(read.error() + json_place(text, place.offset.value_or(value->end)));
    return delivery;
}

void write_delivery(JsonWriter& out, const Delivery& delivery) {
    out.begin_object()
        .key("sender").string(delivery.sender)
        .key("subscribed").boolean(delivery.subscribed)
        .key("free").unsigned_integer(delivery.free)
        .key("left").unsigned_integer(delivery.left)
        .end_object();
}

std::string percent_encode_name(std::string_view name) {
    // Works byte by byte, so the result is plain ASCII and fits in a header: "Dune 2.epub" becomes
    // "Dune%202%2Eepub", and a two-byte letter such as é becomes "%C3%A9".
    return percent_encode(name, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::expected<void, std::string> deliver_through_server(const std::vector<std::string>& addresses,
                                                        const std::filesystem::path& file, bool test) {
    // Comes first, so that a bad address fails without touching the keychain, the file or the
    // network.
    if (auto checked = check_kindle_addresses(addresses); !checked) return std::unexpected(std::move(checked.error()));
    const AccountAccess access = current_account_access();
    auto session = access.load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    // The kind comes from the same AccountAccess as the base URL. Asking for the current kind
    // again could pair the default server's token with another server's URL if the user switched
    // in between.
    auto token = kindle_delivery_token(access.kind);
    if (!token) return std::unexpected(std::move(token.error()));
    const std::optional<std::string> name = usable_file_name(file);
    if (!name) return std::unexpected(std::string(kNoUsableFileName));
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    // Checked before the file is read, so that a file over the limit is never loaded into memory.
    // A file of exactly 29,360,128 bytes still passes; one byte more gives the text for the
    // refusal code "too_large" without a request.
    if (static_cast<std::uintmax_t>(st.st_size) > kLargestDelivery)
        return std::unexpected(refusal_message("too_large", access.kind));
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(std::move(bytes.error().message));

    ServerRequest request;
    request.method = HttpMethod::Post;
    request.url = access.base_url + "/v1/send";
    // The addresses share one header, joined by commas without spaces: three addresses give two
    // commas, a single one none.
    std::string to;
    for (const std::string& address : addresses) {
        if (!to.empty()) to += ',';
        to += address;
    }
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    request.headers.emplace_back("X-Lekta-To", std::move(to));
    request.headers.emplace_back("X-Lekta-Name", percent_encode_name(*name));
    add_credentials(request, *token, *session);
    if (test) request.headers.emplace_back("X-Lekta-Test", "yes");
    // Moved, not copied, since the body can be as large as the upload limit.
    request.body = std::move(*bytes);
    return exchange<void>(access, request, read_sent);
}

std::expected<Delivery, std::string> kindle_delivery_blocking() {
    const AccountAccess access = current_account_access();
    auto token = kindle_delivery_token(access.kind);
    if (!token) return std::unexpected(std::move(token.error()));
    auto session = access.load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    ServerRequest request;
    request.url = access.base_url + "/v1/sender";
    add_credentials(request, *token, *session);
    // A reason returned by read_delivery does not reach the caller bare: exchange wraps it in the
    // text for an answer that makes no sense.
    return exchange<Delivery>(access, request, read_delivery);
}

}  // namespace lekta::app
