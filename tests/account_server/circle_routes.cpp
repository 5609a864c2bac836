/*
 * Answers the requests that list, start, rename and end circles, and those that invite, admit and
 * remove members. The route table at the end binds each handler to a method and path. A handler
 * first finds its circle or invitation on behalf of the caller, through owned_circle, circle_of or
 * invitation_for, then changes the shared circle state in place. Refusals are returned before
 * anything is changed, so a refused request leaves the state as it was.
 */
#include "random_ids.hpp"
#include "routes.hpp"

namespace lekta::test_server {
namespace {

const Answer done = json_answer(nlohmann::ordered_json::object());

// The limit is read from the settings at each call, not stored in the circle, so a changed setting
// also applies to circles that already exist.
std::size_t size_of(const Settings& settings, const Circle& circle) {
    return circle.kind == "family" ? settings.description.family_size : settings.friends_size;
}

// Membership counts, not ownership: someone who joined another person's family can't start or join
// a second one.
bool in_a_family(const CircleState& circles, std::string_view account_id) {
    for (const Circle* circle : circles.circles_with(account_id))
        if (circle->kind == "family") return true;
    return false;
}

// The limit counts bytes, not letters: 60 bytes pass and 61 are refused, and a letter that takes
// two bytes in UTF-8 counts twice.
std::optional<Answer> refuse_name(const std::string& name) {
    if (name.empty() || name.size() > 60) return refusal(400, "name");
    return std::nullopt;
}

Answer list(RouteCall& call) {
    const ServerState& state = call.state;
    const std::string& me = call.caller->account_id;
    nlohmann::ordered_json circles = nlohmann::ordered_json::array();
    for (const Circle* circle : state.circles.circles_with(me)) {
        nlohmann::ordered_json members = nlohmann::ordered_json::array(), invites = nlohmann::ordered_json::array();
        // Members are listed in the order they joined. The owner is first, since create puts them
        // there and remove_member refuses to let them go.
        for (const auto& member : circle->members)
            members.push_back({{"id", member.id},
                               {"email", state.accounts.email_of(member.account_id)},
                               {"you", member.account_id == me},
                               {"owner", member.account_id == circle->owner_account}});
        for (const auto& invite : circle->invites) invites.push_back({{"id", invite.id}, {"email", invite.email}});
        // "size" is the most members the circle may have, not how many it has now.
        circles.push_back({{"id", circle->id},
                           {"kind", circle->kind},
                           {"name", circle->name},
                           {"owner", circle->owner_account == me},
                           {"size", size_of(state.settings, *circle)},
                           {"members", members},
                           {"invites", invites}});
    }
    // Invitations are matched by address over all circles, because the invited person isn't a
    // member yet and circles_with would not find them.
    nlohmann::ordered_json invitations = nlohmann::ordered_json::array();
    for (const auto& [id, circle] : state.circles.circles)
        for (const auto& invite : circle.invites)
            if (invite.email == state.accounts.email_of(me))
                invitations.push_back({{"id", invite.id},
                                       {"kind", circle.kind},
                                       {"name", circle.name},
                                       {"from", state.accounts.email_of(invite.from_account)},
                                       {"members", circle.members.size()}});
    return json_answer({{"circles", circles}, {"invitations", invitations}});
}

Answer create(RouteCall& call, const nlohmann::json& body) {
    const std::string kind = body["kind"], name = body["name"];
    const std::string& me = call.caller->account_id;
    CircleState& circles = call.state.circles;
    if (kind != "family" && kind != "friends") return bad_request(call.request, "unknown kind " + kind);
    if (auto refused = refuse_name(name)) return *refused;
    if (kind == "family" && in_a_family(circles, me)) return refusal(409, "in_a_family");
    // Circles joined count as well as circles started. With a limit of 1, a caller who is in one
    // circle is refused.
    if (circles.circles_with(me).size() >= call.state.settings.max_circles) return refusal(409, "too_many_circles");
    // The starter becomes the first member, under a member id of its own that differs from the
    // account id. Invites and shares start empty.
    Circle circle{random_id(), kind, name, me, {{random_id(), me}}, {}, {}};
    // Copied before the move below, which leaves the circle's own id unspecified.
    const std::string id = circle.id;
    circles.circles.emplace(id, std::move(circle));
    return json_answer({{"id", id}});
}

// The circle for its owner, or the refusal.
std::expected<Circle*, Answer> owned_circle(RouteCall& call) {
    // An unknown circle and one the caller isn't in both give null, so an outsider gets 404 either
    // way. Only a member who isn't the owner learns of the circle through 403.
    Circle* circle = call.state.circles.circle_of(call.ids[0], call.caller->account_id);
    if (!circle) return std::unexpected(refusal(404, "circle"));
    if (circle->owner_account != call.caller->account_id) return std::unexpected(refusal(403, "not_owner"));
    return circle;
}

Answer rename(RouteCall& call, const nlohmann::json& body) {
    auto circle = owned_circle(call);
    if (!circle) return circle.error();
    if (auto refused = refuse_name(body["name"])) return *refused;
    (*circle)->name = body["name"];
    return done;
}

Answer end(RouteCall& call) {
    auto circle = owned_circle(call);
    if (!circle) return circle.error();
    // A copy, because erasing the circle destroys the string that is still needed as the key.
    const std::string id = (*circle)->id;
    // Loans live in their own map and know the circle only by id, so they must be dropped here.
    // Requests not yet lent go too; shares and invites vanish with the circle.
    std::erase_if(call.state.circles.loans, [&](const auto& loan) { return loan.second.circle_id == id; });
    call.state.circles.circles.erase(id);
    return done;
}

Answer invite(RouteCall& call, const nlohmann::json& body) {
    auto circle = owned_circle(call);
    if (!circle) return circle.error();
    const std::string email = body["email"];
    // The address of any member is answered with "self", not just the caller's own.
    for (const auto& member : (*circle)->members)
        if (call.state.accounts.email_of(member.account_id) == email) return refusal(409, "self");
    for (const auto& open : (*circle)->invites)
        if (open.email == email) return json_answer({{"mailed", call.state.settings.invites_mailed}});
    // Open invites hold a place: with a size of 2, one member and one invite fill the circle. A
    // repeated invite was already answered above, so it succeeds even in a full circle and adds no
    // second entry.
    if ((*circle)->members.size() + (*circle)->invites.size() >= size_of(call.state.settings, **circle))
        return refusal(409, "circle_full");
    (*circle)->invites.push_back({random_id(), email, call.caller->account_id});
    return json_answer({{"mailed", call.state.settings.invites_mailed}});
}

Answer take_back(RouteCall& call) {
    auto circle = owned_circle(call);
    if (!circle) return circle.error();
    if (std::erase_if((*circle)->invites, [&](const CircleInvite& open) { return open.id == call.ids[1]; }) == 0)
        return refusal(404, "invitation");
    return done;
}

Answer remove_member(RouteCall& call) {
    CircleState& circles = call.state.circles;
    // Uses circle_of and not owned_circle, since an ordinary member may remove themselves.
    Circle* circle = circles.circle_of(call.ids[0], call.caller->account_id);
    if (!circle) return refusal(404, "circle");
    const auto member = std::find_if(circle->members.begin(), circle->members.end(),
                                     [&](const CircleMember& m) { return m.id == call.ids[1]; });
    if (member == circle->members.end()) return refusal(404, "member");
    // Members may leave and the owner may remove others. The owner can't leave, as the circle
    // would then have no owner among its members; ending it is a separate route.
    const bool leaving = member->account_id == call.caller->account_id;
    if (leaving && circle->owner_account == call.caller->account_id) return refusal(409, "owner");
    if (!leaving && circle->owner_account != call.caller->account_id) return refusal(403, "not_owner");
    const std::string gone = member->account_id;
    // Drops loans of this circle in which the departing account is lender or borrower. Its loans
    // in other circles stay.
    std::erase_if(circles.loans, [&](const auto& loan) {
        return loan.second.circle_id == circle->id &&
               (loan.second.owner_account == gone || loan.second.borrower_account == gone);
    });
    // Shares are keyed by member id, so they must go before the member is erased, which
    // invalidates the iterator.
    circle->shares.erase(member->id);
    circle->members.erase(member);
    return done;
}

// The circle and the position of the invitation addressed to the caller.
std::optional<std::pair<Circle*, std::size_t>> invitation_for(RouteCall& call) {
    // Id and address must both match, so another person's invitation id is answered as unknown.
    // The returned index holds only until the circle's invites change.
    const std::string& email = call.state.accounts.email_of(call.caller->account_id);
    for (auto& [id, circle] : call.state.circles.circles)
        for (std::size_t i = 0; i < circle.invites.size(); ++i)
            if (circle.invites[i].id == call.ids[0] && circle.invites[i].email == email) return std::pair(&circle, i);
    return std::nullopt;
}

Answer accept(RouteCall& call, const nlohmann::json&) {
    const auto found = invitation_for(call);
    if (!found) return refusal(404, "invitation");
    auto [circle, index] = *found;
    const std::string& me = call.caller->account_id;
    if (circle->kind == "family" && in_a_family(call.state.circles, me)) return refusal(409, "in_a_family");
    if (call.state.circles.circles_with(me).size() >= call.state.settings.max_circles)
        return refusal(409, "too_many_circles");
    // Checked again because the limit may have dropped since the invite. Only members count here,
    // as this invite is about to turn into one.
    if (circle->members.size() >= size_of(call.state.settings, *circle)) return refusal(409, "circle_full");
    // Reached only once all checks have passed, so a refused caller keeps the invitation and can
    // accept later.
    circle->invites.erase(circle->invites.begin() + static_cast<std::ptrdiff_t>(index));
    circle->members.push_back({random_id(), me});
    return done;
}

Answer decline(RouteCall& call) {
    const auto found = invitation_for(call);
    if (!found) return refusal(404, "invitation");
    found->first->invites.erase(found->first->invites.begin() + static_cast<std::ptrdiff_t>(found->second));
    return done;
}

}  // namespace

std::vector<Route> circle_routes() {
    using enum JsonType;
    // The {} parts of a path arrive in call.ids in order: in the longer paths ids[0] is the circle
    // and ids[1] the invite or member.
    return {
        {"GET", "/v1/circles", Access::Session, list},
        {"POST", "/v1/circles", Access::Session, with_body({{"kind", String}, {"name", String}}, create)},
        {"POST", "/v1/circles/{}", Access::Session, with_body({{"name", String}}, rename)},
        {"DELETE", "/v1/circles/{}", Access::Session, end},
        {"POST", "/v1/circles/{}/invites", Access::Session, with_body({{"email", String}, {"language", String}}, invite)},
        {"DELETE", "/v1/circles/{}/invites/{}", Access::Session, take_back},
        {"DELETE", "/v1/circles/{}/members/{}", Access::Session, remove_member},
        {"POST", "/v1/invitations/{}/accept", Access::Session, with_body({}, accept)},
        {"DELETE", "/v1/invitations/{}", Access::Session, decline},
    };
}

}  // namespace lekta::test_server
