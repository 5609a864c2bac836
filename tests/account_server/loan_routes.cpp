/*
 * Lets members of a circle share their synced books, see each other's copies, and ask for, lend,
 * read and give back a book. A Loan with lent false is a request; with lent true it runs until its
 * until. borrow creates it, lend turns a request into a running loan, and end_loan erases either
 * kind. Handlers that look at loans call end_loans_over first, directly or through loan_of. A
 * share holds only the book's id, so title, cover and file are looked up in the owner's synced
 * item each time.
 */
#include "random_ids.hpp"
#include "routes.hpp"

namespace lekta::test_server {
namespace {

const Answer done = json_answer(nlohmann::ordered_json::object());

using BookFields = std::map<std::string, SyncedField>;

// The owner's synced "book" item, or none when the book never synced.
const BookFields* synced_book(ServerState& state, const std::string& owner_account, const std::string& uuid) {
    // The pointer returned leads into the library's own records, so use it before anything changes
    // them.
    const SyncedRecords& records = state.sync.library(owner_account).records;
    const auto it = records.find({"book", uuid});
    return it == records.end() ? nullptr : &it->second;
}

// A null value counts as absent, so a field that was cleared gives the fallback like one never
// set. The value goes through text to become the ordered_json used in answers.
nlohmann::ordered_json field_or(const BookFields& book, const std::string& name, nlohmann::ordered_json fallback) {
    const auto it = book.find(name);
    if (it == book.end() || it->second.value.is_null()) return fallback;
    return nlohmann::ordered_json::parse(it->second.value.dump());
}

bool being_read(const BookFields& book) { return field_or(book, "status", "") == "reading"; }

std::string title_of(ServerState& state, const Loan& loan) {
    const BookFields* book = synced_book(state, loan.owner_account, loan.book);
    return book ? field_or(*book, "title", "").get<std::string>() : "";
}

// The copy's state for the asking account, with its until and loan.
struct CopyState {
    // One of "yours", "lent", "asked", "reading" and "free". until is set only for "yours", loan
    // for "yours" and "asked"; otherwise they are null.
    std::string state;
    nlohmann::ordered_json until, loan;
};

CopyState copy_state(RouteCall& call, const Circle& circle, const std::string& owner, const std::string& uuid,
                     const BookFields& book) {
    const std::string& me = call.caller->account_id;
    if (const Loan* lent = call.state.circles.active_loan(owner, uuid, call.now)) {
        if (lent->borrower_account == me) return {"yours", lent->until, lent->id};
        return {"lent", nullptr, nullptr};
    }
    for (const auto& [id, loan] : call.state.circles.loans)
        if (!loan.lent && loan.circle_id == circle.id && loan.book == uuid && loan.owner_account == owner &&
            loan.borrower_account == me)
            return {"asked", nullptr, loan.id};
    if (being_read(book)) return {"reading", nullptr, nullptr};
    return {"free", nullptr, nullptr};
}

Answer share(RouteCall& call, const nlohmann::json& body) {
    Circle* circle = call.state.circles.circle_of(call.ids[0], call.caller->account_id);
    if (!circle) return refusal(404, "circle");
    // Shares are kept by member id, not account id, and the first use creates an empty set. The
    // unchecked member_of relies on circle_of having found the circle for this same account.
    auto& shared = circle->shares[call.state.circles.member_of(*circle, call.caller->account_id)->id];
    for (const auto& uuid : body["books"]) {
        if (!uuid.is_string()) return bad_request(call.request, "a book is not a text: " + uuid.dump());
        // Sharing twice or unsharing what was not shared changes nothing. The book need not be
        // synced yet; shelf leaves it out for the others until it is.
        if (body["share"].get<bool>()) shared.insert(uuid.get<std::string>());
        else shared.erase(uuid.get<std::string>());
    }
    return done;
}

// Lists every member, also those who share nothing. The caller's own shares go into "mine" as bare
// ids, without a look at the synced item; only other members' books get a state and details.
Answer shelf(RouteCall& call) {
    // Runs before copy_state, so a loan whose time is up does not show its copy as lent.
    call.state.circles.end_loans_over(call.now);
    Circle* circle = call.state.circles.circle_of(call.ids[0], call.caller->account_id);
    if (!circle) return refusal(404, "circle");
    const std::string& me = call.caller->account_id;
    nlohmann::ordered_json members = nlohmann::ordered_json::array(), mine = nlohmann::ordered_json::array(),
                           books = nlohmann::ordered_json::array();
    for (const auto& member : circle->members) {
        members.push_back({{"id", member.id}, {"email", call.state.accounts.email_of(member.account_id)}});
        const auto shared = circle->shares.find(member.id);
        if (shared == circle->shares.end()) continue;
        for (const auto& uuid : shared->second) {
            if (member.account_id == me) {
                mine.push_back(uuid);
                continue;
            }
            const BookFields* book = synced_book(call.state, member.account_id, uuid);
            if (!book) continue;
            // Stays null unless the owner's account holds the file, so the shelf does not name a
            // cover that the cover route would answer with file_missing.
            nlohmann::ordered_json cover;
            const auto cover_field = field_or(*book, "cover", nullptr);
            if (cover_field.is_object() && cover_field.contains("sha") &&
                call.state.files.has(member.account_id, cover_field["sha"].get<std::string>()))
                cover = {{"sha", cover_field["sha"]}};
            const CopyState state = copy_state(call, *circle, member.account_id, uuid, *book);
            books.push_back({{"key", uuid},
                             {"owner", member.id},
                             {"title", field_or(*book, "title", "")},
                             {"authors", field_or(*book, "authors", nlohmann::ordered_json::array())},
                             {"series", field_or(*book, "series", nullptr)},
                             {"state", state.state},
                             {"until", state.until},
                             {"loan", state.loan},
                             {"cover", cover}});
        }
    }
    return json_answer(
        {{"id", circle->id}, {"kind", circle->kind}, {"members", members}, {"mine", mine}, {"books", books}});
}

// The member's account in the circle, by member id.
const CircleMember* member_by_id(const Circle& circle, std::string_view member_id) {
    for (const auto& member : circle.members)
        if (member.id == member_id) return &member;
    return nullptr;
}

// The ids follow the route's path: circle, member, SHA-256. The bytes come from that member's
// account, so the caller need not hold them.
Answer cover(RouteCall& call) {
    Circle* circle = call.state.circles.circle_of(call.ids[0], call.caller->account_id);
    if (!circle) return refusal(404, "circle");
    const CircleMember* owner = member_by_id(*circle, call.ids[1]);
    if (!owner) return refusal(404, "member");
    auto bytes = call.state.files.read(owner->account_id, call.ids[2]);
    if (!bytes) return refusal(404, "file_missing");
    return bytes_answer(std::move(*bytes));
}

Answer borrow(RouteCall& call, const nlohmann::json& body) {
    call.state.circles.end_loans_over(call.now);
    Circle* circle = call.state.circles.circle_of(call.ids[0], call.caller->account_id);
    if (!circle) return refusal(404, "circle");
    const std::string& me = call.caller->account_id;
    const CircleMember* owner = member_by_id(*circle, body["owner"].get<std::string>());
    const std::string uuid = body["book"];
    // An unknown member gets the same answer as a book that is not shared or not synced, so the
    // client has one case to handle.
    if (!owner) return refusal(404, "book");
    if (owner->account_id == me) return refusal(409, "yours");
    const auto shared = circle->shares.find(owner->id);
    const BookFields* book = synced_book(call.state, owner->account_id, uuid);
    if (shared == circle->shares.end() || !shared->second.contains(uuid) || !book) return refusal(404, "book");
    const CopyState state = copy_state(call, *circle, owner->account_id, uuid, *book);
    // A copy the caller already has is refused as "lent" as well; "yours" is the refusal for
    // borrowing one's own book.
    if (state.state == "yours" || state.state == "lent") return refusal(409, "lent");
    if (state.state == "reading") return refusal(409, "being_read");
    // Asking again returns the existing request's id, so a repeated call adds no second request in
    // this circle.
    if (state.state == "asked") return json_answer({{"state", "asked"}, {"loan", state.loan}});
    // Starts as a request: not lent, until 0, no place. A "family" circle skips the owner's
    // consent and lends at once: with now 1000 and loan_seconds 60, until is 1060. In other
    // circles it waits for lend.
    Loan loan{random_id(), circle->id, owner->account_id, me, uuid, false, 0, nullptr};
    if (circle->kind == "family") {
        loan.lent = true;
        loan.until = call.now + call.state.settings.loan_seconds;
    }
    // Both are copied out because the loan is moved into the map before the answer is built.
    const std::string id = loan.id;
    const bool lent = loan.lent;
    call.state.circles.loans.emplace(id, std::move(loan));
    return json_answer({{"state", lent ? "lent" : "asked"}, {"loan", id}});
}

// The loan when the caller takes part in it and it is not over.
Loan* loan_of(RouteCall& call) {
    // A caller who is neither owner nor borrower gets nullptr, just as for an unknown id. Requests
    // pass too, so handlers that need a running loan check lent themselves. The pointer leads into
    // the loans map and ends with the entry.
    call.state.circles.end_loans_over(call.now);
    const auto it = call.state.circles.loans.find(call.ids[0]);
    if (it == call.state.circles.loans.end()) return nullptr;
    const std::string& me = call.caller->account_id;
    if (it->second.owner_account != me && it->second.borrower_account != me) return nullptr;
    return &it->second;
}

Answer lend(RouteCall& call, const nlohmann::json&) {
    Loan* loan = loan_of(call);
    if (!loan || loan->owner_account != call.caller->account_id) return refusal(404, "loan");
    // Lending again succeeds without moving until, so a repeated call does not prolong the loan.
    if (loan->lent) return done;
    // Several accounts can ask for the same copy. If A and B asked and A's request was lent,
    // lending B's is refused while A's loan runs; B's request stays and can be lent afterwards.
    if (call.state.circles.active_loan(loan->owner_account, loan->book, call.now)) return refusal(409, "lent");
    loan->lent = true;
    loan->until = call.now + call.state.settings.loan_seconds;
    return done;
}

// Either side may call this, and erasing covers all cases: the owner refuses a request or takes
// the book back, the borrower withdraws the request or returns the book.
Answer end_loan(RouteCall& call) {
    Loan* loan = loan_of(call);
    if (!loan) return refusal(404, "loan");
    call.state.circles.loans.erase(loan->id);
    return done;
}

// Sorts each loan by the caller's part in it. Requests the caller made are in none of the three
// lists; they show on the shelf as "asked". Only "borrowed" carries the place, so the owner is not
// told it here.
Answer list(RouteCall& call) {
    call.state.circles.end_loans_over(call.now);
    const std::string& me = call.caller->account_id;
    nlohmann::ordered_json requests = nlohmann::ordered_json::array(), lent = nlohmann::ordered_json::array(),
                           borrowed = nlohmann::ordered_json::array();
    for (const auto& [id, loan] : call.state.circles.loans) {
        const nlohmann::ordered_json borrower = {{"email", call.state.accounts.email_of(loan.borrower_account)}};
        if (loan.owner_account == me && !loan.lent)
            requests.push_back(
                {{"id", id}, {"circle", {{"id", loan.circle_id}}}, {"borrower", borrower}, {"title", title_of(call.state, loan)}});
        if (loan.owner_account == me && loan.lent)
            lent.push_back({{"id", id},
                            {"book", loan.book},
                            {"circle", {{"id", loan.circle_id}}},
                            {"borrower", borrower},
                            {"until", loan.until},
                            {"title", title_of(call.state, loan)}});
        if (loan.borrower_account == me && loan.lent)
            borrowed.push_back({{"id", id},
                                {"place", nlohmann::ordered_json::parse(loan.place.dump())},
                                {"book", loan.book},
                                {"until", loan.until}});
    }
    return json_answer({{"requests", requests}, {"lent", lent}, {"borrowed", borrowed}});
}

Answer place(RouteCall& call, const nlohmann::json& body) {
    Loan* loan = loan_of(call);
    // A request that was not lent yet is answered like an unknown loan. The place is stored as any
    // JSON value, unread, and comes back through list.
    if (!loan || loan->borrower_account != call.caller->account_id || !loan->lent) return refusal(404, "loan");
    loan->place = body["place"];
    return done;
}

// Serves the owner's bytes to the borrower while the loan runs; once loan_of no longer finds it,
// the answer is 404.
Answer file(RouteCall& call) {
    Loan* loan = loan_of(call);
    if (!loan || loan->borrower_account != call.caller->account_id || !loan->lent) return refusal(404, "loan");
    const BookFields* book = synced_book(call.state, loan->owner_account, loan->book);
    if (book) {
        for (const auto& [name, field] : *book) {
            // A field named "f:" plus a SHA-256 describes one file of the book, and substr(2) cuts
            // off the prefix. The first in name order that is an unprotected EPUB and held by the
            // owner is served. One whose bytes are not held does not end the search, so a later
            // one can still answer.
            if (!name.starts_with("f:") || !field.value.is_object()) continue;
            if (field.value.value("format", "") != "epub" || field.value.value("protection", "") != "none") continue;
            if (auto bytes = call.state.files.read(loan->owner_account, name.substr(2))) return bytes_answer(std::move(*bytes));
        }
    }
    return refusal(404, "file_missing");
}

}  // namespace

std::vector<Route> loan_routes() {
    using enum JsonType;
    // The members given to with_body are those the handlers read with body["..."], which does not
    // check for absent keys on a const value. Keep each list in step with its handler.
    return {
        {"POST", "/v1/circles/{}/shares", Access::Session, with_body({{"books", Array}, {"share", Boolean}}, share)},
        {"GET", "/v1/circles/{}/shelf", Access::Session, shelf},
        {"GET", "/v1/circles/{}/covers/{}/{}", Access::Session, cover},
        {"POST", "/v1/circles/{}/borrow", Access::Session, with_body({{"book", String}, {"owner", String}}, borrow)},
        {"GET", "/v1/loans", Access::Session, list},
        {"POST", "/v1/loans/{}/lend", Access::Session, with_body({}, lend)},
        {"DELETE", "/v1/loans/{}", Access::Session, end_loan},
        {"POST", "/v1/loans/{}/place", Access::Session, with_body({{"place", Any}}, place)},
        {"GET", "/v1/loans/{}/file", Access::Session, file},
    };
}

}  // namespace lekta::test_server
