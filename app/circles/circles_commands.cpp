#include "app/circles/circles_commands.hpp"

#include <memory>

#include "app/circles/borrowed_books.hpp"
#include "app/circles/circle_steps.hpp"
#include "app/circles/shelf_steps.hpp"
#include "app/commands/book_open_commands.hpp"

namespace lekta::app {

namespace {

using Wiring = std::shared_ptr<const CirclesWiring>;

CommandReply json_or_error(const RelayResult& result) {
    if (!result) return error_reply(result.error());
    return json_reply(*result);
}

// The named text arguments in order, or the first one's arguments error.
template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> texts(const CommandArgs& args,
                                                            const std::array<std::string_view, N>& names) {
    std::array<std::string, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = args.text(names[i]);
        if (!value) return std::unexpected(std::move(value.error()));
        values[i] = std::move(*value);
    }
    return values;
}

// A command whose arguments are all texts, answered with its step's JSON.
template <std::size_t N, typename Step>
CommandBody text_relay(Wiring wiring, std::array<std::string_view, N> names, Step step) {
    return [wiring, names, step](const CommandContext& context) -> CommandReply {
        auto values = texts(context.args, names);
        if (!values) return error_reply(values.error());
        return json_or_error(std::apply([&](const auto&... v) { return step(wiring->access(), v...); }, *values));
    };
}

void register_circle_commands(CommandTable& table, const Wiring& wiring) {
    using Names0 = std::array<std::string_view, 0>;
    table.add("circles", RunsOn::Pool, text_relay(wiring, Names0{}, circles_blocking));
    table.add("create_circle", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 2>{"kind", "name"}, create_circle_blocking));
    table.add("rename_circle", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 2>{"circle", "name"}, rename_circle_blocking));
    table.add("end_circle", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 1>{"circle"}, end_circle_blocking));
    table.add("invite_to_circle", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 3>{"circle", "email", "language"},
                         invite_to_circle_blocking));
    table.add("take_back_invite", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 2>{"circle", "invite"}, take_back_invite_blocking));
    table.add("remove_from_circle", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 2>{"circle", "member"}, remove_from_circle_blocking));
    table.add("accept_invitation", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 1>{"invitation"}, accept_invitation_blocking));
    table.add("decline_invitation", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 1>{"invitation"}, decline_invitation_blocking));
}

void register_shelf_commands(CommandTable& table, const Wiring& wiring) {
    table.add("circle_shelf", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 1>{"circle"}, circle_shelf_blocking));
    table.add("shelf_cover", RunsOn::Pool, [wiring](const CommandContext& context) -> CommandReply {
        auto values = texts(context.args, std::array<std::string_view, 3>{"circle", "owner", "sha"});
        if (!values) return error_reply(values.error());
        auto& [circle, owner, sha] = *values;
        auto bytes = shelf_cover_blocking(wiring->access(), circle, owner, sha);
        if (!bytes) return error_reply(bytes.error());
        return webview::BytesReply{std::move(*bytes), {}};
    });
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
              text_relay(wiring, std::array<std::string_view, 3>{"circle", "owner", "book"}, borrow_book_blocking));
    table.add("lend_book", RunsOn::Pool,
              text_relay(wiring, std::array<std::string_view, 1>{"loan"}, lend_book_blocking));
    table.add("end_loan", RunsOn::Pool, text_relay(wiring, std::array<std::string_view, 1>{"loan"}, end_loan_blocking));
    table.add("loans", RunsOn::Pool, text_relay(wiring, std::array<std::string_view, 0>{}, loans_blocking));
    table.add("save_loan_place", RunsOn::Pool, [wiring](const CommandContext& context) -> CommandReply {
        auto loan = context.args.text("loan");
        if (!loan) return error_reply(loan.error());
        auto place = context.args.value("place");
        if (!place) return error_reply(place.error());
        return json_or_error(save_loan_place_blocking(wiring->access(), *loan, **place));
    });
}

void register_borrowed_commands(CommandTable& table, const Wiring& wiring) {
    table.add("open_borrowed", RunsOn::Pool, [wiring](const CommandContext& context) -> CommandReply {
        auto loan = context.args.text("loan");
        if (!loan) return error_reply(loan.error());
        auto file_id = context.args.integer("fileId");
        if (!file_id) return error_reply(file_id.error());
        auto state = context.app_state();
        if (!state) return error_reply(state.error());
        auto opened = open_borrowed(wiring->access(), (*state)->open_books, wiring->borrowed_folder(), *loan, *file_id);
        if (!opened) return error_reply(opened.error());
        return json_reply(opened_book_json(*opened));
    });
    table.add("close_borrowed", RunsOn::Pool, [wiring](const CommandContext& context) -> CommandReply {
        auto loan = context.args.text("loan");
        if (!loan) return error_reply(loan.error());
        auto file_id = context.args.integer("fileId");
        if (!file_id) return error_reply(file_id.error());
        auto state = context.app_state();
        if (!state) return error_reply(state.error());
        return reply_null_or_error(close_borrowed((*state)->open_books, wiring->borrowed_folder(), *loan, *file_id));
    });
}

}  // namespace

void register_circles_commands(CommandTable& table, CirclesWiring wiring) {
    const auto shared = std::make_shared<const CirclesWiring>(std::move(wiring));
    register_circle_commands(table, shared);
    register_shelf_commands(table, shared);
    register_borrowed_commands(table, shared);
}

}  // namespace lekta::app
