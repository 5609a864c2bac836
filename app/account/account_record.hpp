#pragma once

// The signed-in account as the account server describes it (GET /v1/account), read strictly
// and handed to the page as JSON. Nothing of it is kept: every call fetches it anew.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace lekta::app {

struct Plan {
    std::int64_t until = 0;  // Unix seconds: when it renews, or with `ends` when it ends
    bool ends = false;
    bool late = false;  // the last payment did not go through

    bool operator==(const Plan&) const = default;
};

struct Device {
    std::string id;
    std::string name;
    std::int64_t seen = 0;  // Unix seconds
    bool current = false;   // the device that asks

    bool operator==(const Device&) const = default;
};

struct Account {
    std::string email;
    std::optional<Plan> plan;
    std::optional<std::int64_t> deletes;  // Unix seconds
    bool customer = false;
    std::vector<Device> devices;

    bool operator==(const Account&) const = default;
};

// Reads an answer of /v1/account: one object, unknown members ignored, a member given twice
// refused, signed 64-bit whole numbers only, null only for `plan` and `deletes`.
std::expected<Account, JsonReadError> read_account(std::string_view text);

// The form for the page: email, plan, deletes, customer, devices, in that order.
void write_account(JsonWriter& out, const Account& account);

// The account of the session stored for the current server; none when no session is stored
// (and nothing is sent). A refusal with the code session forgets the session.
std::expected<std::optional<Account>, std::string> fetch_account();

}  // namespace lekta::app
