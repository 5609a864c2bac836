/*
 * Finds circles, members and loans by key or by scanning, and drops loans that have run out.
 * Results point into the stored containers, so they hold only until the entry is removed or its
 * vector changes.
 */
#include "circle_state.hpp"

namespace lekta::test_server {

Circle* CircleState::circle_of(std::string_view circle_id, std::string_view account_id) {
    const auto it = circles.find(circle_id);
    if (it == circles.end() || !member_of(it->second, account_id)) return nullptr;
    return &it->second;
}

const CircleMember* CircleState::member_of(const Circle& circle, std::string_view account_id) const {
    for (const auto& member : circle.members)
        if (member.account_id == account_id) return &member;
    return nullptr;
}

std::vector<const Circle*> CircleState::circles_with(std::string_view account_id) const {
    std::vector<const Circle*> found;
    for (const auto& [id, circle] : circles)
        if (member_of(circle, account_id)) found.push_back(&circle);
    return found;
}

// A request that was never lent doesn't count here. A loan is over once now reaches until.
const Loan* CircleState::active_loan(std::string_view owner_account, std::string_view book, std::int64_t now) const {
    for (const auto& [id, loan] : loans)
        if (loan.owner_account == owner_account && loan.book == book && loan.lent && loan.until > now) return &loan;
    return nullptr;
}

void CircleState::end_loans_over(std::int64_t now) {
    // Requests have no end time and stay, however old.
    std::erase_if(loans, [&](const auto& entry) { return entry.second.lent && entry.second.until <= now; });
}

}  // namespace lekta::test_server
