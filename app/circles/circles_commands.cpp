/*
 * Binds the page's circle, shelf, loan and borrowed-book commands to the blocking steps that carry
 * them out. Registration moves the wiring into one shared constant object that the handlers
 * capture, so it outlives the registering call. A handler reads its arguments, answers the first
 * argument error, then runs its step and turns the result into a reply. Commands that take only
 * texts and answer JSON are built by text_relay; the others have handlers of their own. They are
 * registered for the pool, as their steps block.
 */
#include "app/circles/circles_commands.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

#include "app/circles/borrowed_books.hpp"
#include "app/circles/circle_steps.hpp"
#include "app/circles/shelf_steps.hpp"
#include "app/commands/book_open_commands.hpp"

namespace lekta::app {

namespace {

using Wiring = std::shared_ptr<const CirclesWiring>;

// The text of a successful result must already be JSON, since it goes out as it is. A step that
// answers raw bytes needs a reply of another kind.
CommandReply json_or_error(const RelayResult& result) {
    if (!result) return error_reply(result.error());
    return json_reply(*result);
}

// The named text arguments in order, or the first one's arguments error.
template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> texts(
    const CommandArgs& args, const std::array<std::string_view, N>& names) {
    // The caller gets all the values or none: with "circle" present and "name" missing, the answer
    // is the error for "name" and the circle already read is dropped. For N = 0 the loop does not
    // run and the empty array counts as success, which is how commands without arguments pass.
    std::array<std::string, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = args.text(names[i]);
        if (!value) return std::unexpected(std::move(value.error()));
        values[i] = std::move(*value);
    }
    return values;
}

// A command whose arguments are all texts, named in the order its step takes them, answered
// with the step's JSON.
template <typename Step, typename... Names>
CommandBody text_relay(Wiring wiring, Step step, Names... keys) {
    // These are views, not copies, so the keys must live as long as the registered command; string
    // literals do. Their number must match the texts that the step takes after the access, or the
    // std::apply call below does not compile.
    const std::array<std::string_view, sizeof...(Names)> names{keys...};
    return [wiring, names, step](const CommandContext& context) -> CommandReply {
        auto values = texts(context.args, names);
        if (!values) return error_reply(values.error());
        // std::apply spreads the array into separate arguments, so rename_circle becomes
        // step(access, circle, name). The access is asked for only after the arguments were read,
        // so a call with a missing argument never gets that far.
        return json_or_error(
            std::apply([&](const auto&... v) { return step(wiring->access(), v...); }, *values));
    };
}

// Each list of keys must follow the parameter order of its step. The values are all texts, so a
// swapped pair would compile and send each value in the other's place.
void register_circle_commands(CommandTable& table, const Wiring& wiring) {
    table.add("circles", RunsOn::Pool, text_relay(wiring, circles_blocking));
    table.add("create_circle", RunsOn::Pool,
              text_relay(wiring, create_circle_blocking, "kind", "name"));
    table.add("rename_circle", RunsOn::Pool,
              text_relay(wiring, rename_circle_blocking, "circle", "name"));
    table.add("end_circle", RunsOn::Pool, text_relay(wiring, end_circle_blocking, "circle"));
    table.add("invite_to_circle", RunsOn::Pool,
              text_relay(wiring, invite_to_circle_blocking, "circle", "email", "language"));
    table.add("take_back_invite", RunsOn::Pool,
              text_relay(wiring, take_back_invite_blocking, "circle", "invite"));
    table.add("remove_from_circle", RunsOn::Pool,
              text_relay(wiring, remove_from_circle_blocking, "circle", "member"));
    table.add("accept_invitation", RunsOn::Pool,
              text_relay(wiring, accept_invitation_blocking, "invitation"));
    table.add("decline_invitation", RunsOn::Pool,
              text_relay(wiring, decline_invitation_blocking, "invitation"));
}

void register_shelf_commands(CommandTable& table, const Wiring& wiring) {
    table.add("circle_shelf", RunsOn::Pool, text_relay(wiring, circle_shelf_blocking, "circle"));
    // Written out because a cover is answered as a BytesReply, where text_relay would answer its
    // bytes as JSON.
    table.add("shelf_cover", RunsOn::Pool, [wiring](const CommandContext& context) -> CommandReply {
        auto values =
            texts(context.args, std::array<std::string_view, 3>{"circle", "owner", "sha"});
        if (!values) return error_reply(values.error());
        auto& [circle, owner, sha] = *values;
        auto bytes = shelf_cover_blocking(wiring->access(), circle, owner, sha);
        if (!bytes) return error_reply(bytes.error());
        return webview::BytesReply{std::move(*bytes), {}};
    });
    // Written out because books is a list and share a boolean, which texts cannot read. The
    // arguments are read one by one, so when several are wrong the page sees the error of the
    // first.
    table.add("share_books", RunsOn::Pool, [wiring](const CommandContext& context) -> CommandReply {
        auto circle = context.args.text("circle");
        if (!circle) return error_reply(circle.error());
        auto books = context.args.texts("books");
        if (!books) return error_reply(books.error());
        auto share = context.args.boolean("share");
        if (!share) return error_reply(share.error());
        return json_or_error(share_books_blocking(wiring->access(), *circle, *books, *share));
    });
    table.add("borrow_book", RunsOn::Pool,
              text_relay(wiring, borrow_book_blocking, "circle", "owner", "book"));
    table.add("lend_book", RunsOn::Pool, text_relay(wiring, lend_book_blocking, "loan"));
    table.add("end_loan", RunsOn::Pool, text_relay(wiring, end_loan_blocking, "loan"));
    table.add("loans", RunsOn::Pool, text_relay(wiring, loans_blocking));
    table.add("save_loan_place", RunsOn::Pool,
              [wiring](const CommandContext& context) -> CommandReply {
                  auto loan = context.args.text("loan");
                  if (!loan) return error_reply(loan.error());
                  auto place = context.args.value("place");
                  if (!place) return error_reply(place.error());
                  // The place is read with value, not text, and no type is checked here, so its
                  // form is left to the step. The first star unwraps the expected, the second
                  // follows what it holds.
                  return json_or_error(save_loan_place_blocking(wiring->access(), *loan, **place));
              });
}

// The arguments of open_borrowed and close_borrowed, with the open books they work on.
struct BorrowedCall {
    std::string loan;
    // The sign is not checked on the way in: open_borrowed refuses ids from 0 up, while
    // close_borrowed takes any.
    std::int64_t file_id;
    // Points into the app state and owns nothing, so the app state must outlive the command that
    // uses it.
    OpenBooks* open_books;
};

// Reads what both commands share in one place, so they report bad arguments alike. The app state
// is asked for last, after the arguments have passed.
std::expected<BorrowedCall, std::string> borrowed_call(const CommandContext& context) {
    auto loan = context.args.text("loan");
    if (!loan) return std::unexpected(std::move(loan.error()));
    auto file_id = context.args.integer("fileId");
    if (!file_id) return std::unexpected(std::move(file_id.error()));
    auto state = context.app_state();
    if (!state) return std::unexpected(std::move(state.error()));
    return BorrowedCall{std::move(*loan), *file_id, &(*state)->open_books};
}

void register_borrowed_commands(CommandTable& table, const Wiring& wiring) {
    table.add("open_borrowed", RunsOn::Pool,
              [wiring](const CommandContext& context) -> CommandReply {
                  auto call = borrowed_call(context);
                  if (!call) return error_reply(call.error());
                  // The download and the reading run outside with_library, so a slow loan does not
                  // keep other commands from the library.
                  auto opened = open_borrowed(wiring->access(), *call->open_books,
                                              wiring->borrowed_folder(), call->loan, call->file_id);
                  if (!opened) return error_reply(opened.error());
                  return json_reply(opened_book_json(*opened));
              });
    table.add("close_borrowed", RunsOn::Pool,
              [wiring](const CommandContext& context) -> CommandReply {
                  auto call = borrowed_call(context);
                  if (!call) return error_reply(call.error());
                  // Closing asks for no account access: it touches only the open books and the
                  // local file, so it works without the server.
                  return reply_null_or_error(close_borrowed(
                      *call->open_books, wiring->borrowed_folder(), call->loan, call->file_id));
              });
}

}  // namespace

void register_circles_commands(CommandTable& table, CirclesWiring wiring) {
    // The handlers share ownership of this object, so its functions live as long as a command that
    // uses them. Unlike access, borrowed_folder has no default and must be set by the caller:
    // calling an empty std::function throws std::bad_function_call.
    const auto shared = std::make_shared<const CirclesWiring>(std::move(wiring));
    register_circle_commands(table, shared);
    register_shelf_commands(table, shared);
    register_borrowed_commands(table, shared);
}

}  // namespace lekta::app
