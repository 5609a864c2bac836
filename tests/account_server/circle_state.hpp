#pragma once

// Circles, their members and open invites, the books members share with them, and loans.
// Not thread-safe: the server holds its state lock around every call.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "answer.hpp"

namespace lekta::test_server {

struct CircleMember {
    std::string id;
    std::string account_id;
};

// An open invite; the invited person sees it as an invitation with the same id.
struct CircleInvite {
    std::string id;
    std::string email;
    std::string from_account;
};

struct Circle {
    std::string id;
    std::string kind;  // "family" or "friends"
    std::string name;
    std::string owner_account;
    std::vector<CircleMember> members;
    std::vector<CircleInvite> invites;
    std::map<std::string, std::set<std::string>> shares;  // member id -> shared book uuids
};

struct Loan {
    std::string id;
    std::string circle_id;
    std::string owner_account;
    std::string borrower_account;
    std::string book;  // the uuid in the owner's library
    bool lent = false;  // false: asked for, waiting for the owner
    std::int64_t until = 0;
    nlohmann::json place;
};

class CircleState {
public:
    std::map<std::string, Circle, std::less<>> circles;
    std::map<std::string, Loan, std::less<>> loans;

    // The circle when the account is a member of it.
    Circle* circle_of(std::string_view circle_id, std::string_view account_id);
    const CircleMember* member_of(const Circle& circle, std::string_view account_id) const;
    // Circles the account is a member of.
    std::vector<const Circle*> circles_with(std::string_view account_id) const;
    // The loan of the owner's book that is not over at now: lent, or asked by the borrower.
    const Loan* active_loan(std::string_view owner_account, std::string_view book, std::int64_t now) const;
    // Drops the loans that ran out before now.
    void end_loans_over(std::int64_t now);
};

}  // namespace lekta::test_server
