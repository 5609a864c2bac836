/*
 * Fetches the account with the stored session, reads the answer into an Account and writes an
 * Account as JSON for the page. Objects are read in two steps: members_of collects pointers to the
 * wanted members, then each is converted by its index. The order of the names passed in and the
 * indices used afterwards must therefore agree. The first error ends the reading, and no partly
 * filled account is returned.
 */
#include "app/account/account_record.hpp"

#include <array>

#include "app/account/account_server.hpp"
#include "app/account/account_session.hpp"
#include "app/account/server_messages.hpp"
#include "app/account/server_requests.hpp"

namespace lekta::app {

namespace {

template <typename T>
using Read = std::expected<T, JsonReadError>;

// The members of one object by name; the object must be one and hold each required name.
template <std::size_t N>
struct Members {
    // Point into the parsed JSON value, so they hold only while it lives. Null marks a member that
    // was not there.
    std::array<const JsonValue*, N> found{};
};

// The two arrays run in parallel: names[i] is stored in found[i] and must be present if
// required[i] is set. A member whose value is JSON null counts as present here; whether null is
// acceptable is left to the conversion. Names that match nothing are passed over.
template <std::size_t N>
Read<Members<N>> members_of(const JsonTypedReader& reader, const JsonValue& object,
                            const std::array<std::string_view, N>& names, const std::array<bool, N>& required) {
    if (!object.is_object()) return std::unexpected(reader.wrong_type(object, "an object"));
    Members<N> members;
    for (const auto& member : object.members) {
        // A second member of the same name would replace the first here; read_account never gets
        // that far, as its parser has refused the text.
        for (std::size_t i = 0; i < N; ++i)
            if (member.name == names[i]) members.found[i] = &member.value;
    }
    // Goes by the order of the names, so a plan given as {} reports "until" as missing, not "ends"
    // or "late".
    for (std::size_t i = 0; i < N; ++i)
        if (required[i] && !members.found[i]) return std::unexpected(reader.missing_field(object, names[i]));
    return members;
}

// Index 0 is until, 1 is ends and 2 is late. All are required, so found[] can be dereferenced
// without a test once members_of has succeeded.
Read<Plan> read_plan(const JsonTypedReader& reader, const JsonValue& value) {
    auto members = members_of<3>(reader, value, {"until", "ends", "late"}, {true, true, true});
    if (!members) return std::unexpected(std::move(members.error()));
    Plan plan;
    auto until = reader.int64(*members->found[0]);
    if (!until) return std::unexpected(std::move(until.error()));
    auto ends = reader.boolean(*members->found[1]);
    if (!ends) return std::unexpected(std::move(ends.error()));
    auto late = reader.boolean(*members->found[2]);
    if (!late) return std::unexpected(std::move(late.error()));
    return Plan{*until, *ends, *late};
}

Read<Device> read_device(const JsonTypedReader& reader, const JsonValue& value) {
    auto members = members_of<4>(reader, value, {"id", "name", "seen", "current"}, {true, true, true, true});
    if (!members) return std::unexpected(std::move(members.error()));
    auto id = reader.text(*members->found[0]);
    if (!id) return std::unexpected(std::move(id.error()));
    auto name = reader.text(*members->found[1]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto seen = reader.int64(*members->found[2]);
    if (!seen) return std::unexpected(std::move(seen.error()));
    auto current = reader.boolean(*members->found[3]);
    if (!current) return std::unexpected(std::move(current.error()));
    return Device{std::move(*id), std::move(*name), *seen, *current};
}

}  // namespace

std::expected<Account, JsonReadError> read_account(std::string_view text) {
    auto value = read_json(text);  // a member given twice, at any depth, is refused here
    if (!value) return std::unexpected(std::move(value.error()));
    const JsonTypedReader reader(text);
    // Only plan and deletes may be missing, which is why found[1] and found[2] are tested below
    // and the other three are not.
    auto members = members_of<5>(reader, *value, {"email", "plan", "deletes", "customer", "devices"},
                                 {true, false, false, true, true});
    if (!members) return std::unexpected(std::move(members.error()));
    const auto& found = members->found;

    Account account;
    auto email = reader.text(*found[0]);
    if (!email) return std::unexpected(std::move(email.error()));
    account.email = std::move(*email);
    // A plan left out and a plan of null both leave account.plan empty; anything else has to be a
    // complete plan object.
    if (found[1] && !found[1]->is_null()) {
        auto plan = read_plan(reader, *found[1]);
        if (!plan) return std::unexpected(std::move(plan.error()));
        account.plan = *plan;
    }
    // The test covers a member left out, while optional_int64 covers one that is null.
    if (found[2]) {
        auto deletes = reader.optional_int64(*found[2]);
        if (!deletes) return std::unexpected(std::move(deletes.error()));
        account.deletes = *deletes;
    }
    auto customer = reader.boolean(*found[3]);
    if (!customer) return std::unexpected(std::move(customer.error()));
    account.customer = *customer;
    if (!found[4]->is_array()) return std::unexpected(reader.wrong_type(*found[4], "an array"));
    for (const auto& element : found[4]->elements) {
        auto device = read_device(reader, element);
        // One unreadable device fails the whole account instead of being skipped, so the page
        // never shows a shortened list as if it were complete.
        if (!device) return std::unexpected(std::move(device.error()));
        account.devices.push_back(std::move(*device));
    }
    return account;
}

// Writes all five keys every time. A plan or deletion time that the server left out comes out as
// null, so the page need not tell missing from null.
void write_account(JsonWriter& out, const Account& account) {
    out.begin_object().key("email").string(account.email).key("plan");
    if (account.plan) {
        out.begin_object()
            .key("until").integer(account.plan->until)
            .key("ends").boolean(account.plan->ends)
            .key("late").boolean(account.plan->late)
            .end_object();
    } else {
        out.null();
    }
    out.key("deletes").optional_integer(account.deletes).key("customer").boolean(account.customer).key("devices");
    out.begin_array();
    for (const auto& device : account.devices) {
        out.begin_object()
            .key("id").string(device.id)
            .key("name").string(device.name)
            .key("seen").integer(device.seen)
            .key("current").boolean(device.current)
            .end_object();
    }
    out.end_array().end_object();
}

std::expected<std::optional<Account>, std::string> fetch_account() {
    auto session = load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    // No stored session is a success without an account, unlike the failure to read the store just
    // above.
    if (!*session) return std::optional<Account>();

    // Gathers every way the request can fail into one result, so that the check after it sees them
    // all, whichever step returned. The order matters: first whether an answer came, then its
    // status, then its content.
    auto judged = [&]() -> std::expected<std::optional<Account>, std::string> {
        ServerCall call;
        call.path = "/v1/account";
        call.session = **session;
        auto answer = call_server(server_base_url(), call);
        if (!answer) return std::unexpected(std::move(answer.error()));
        // Any status but 200 counts as a refusal, 204 included, and its body is searched for a
        // refusal code instead of being read as an account.
        if (answer->status != 200) return std::unexpected(refusal_message(refusal_code(*answer)));
        auto account = read_account(answer->readable_text());
        if (!account) return std::unexpected(nonsense_answer_message(account.error().message));
        return std::optional<Account>(std::move(*account));
    };
    // A refusal because of the session makes this forget the stored one. The early returns above
    // do not pass through here.
    return forget_session_if_logged_out(judged());
}

}  // namespace lekta::app
