#pragma once

// Changes to the signed-in account, and ending this device's sign-in.

#include <expected>
#include <string>

namespace lekta::app {

// POST /v1/account/password {"password","new_password"}, both as given; the session stays.
std::expected<void, std::string> change_password(const std::string& password, const std::string& new_password);

// Signs out at the current server: POST /v1/logout {} when a session is stored (whatever
// comes back is dropped), then forgets the session. Fails only with the secret store.
std::expected<void, std::string> log_out_remote();

// DELETE /v1/devices/{id}; an id with a character other than ASCII letters, digits, "-" and
// "_" gives "invalid device" and nothing is sent.
std::expected<void, std::string> remove_device(const std::string& id);

// DELETE /v1/account; once accepted, the session is forgotten.
std::expected<void, std::string> delete_account();

}  // namespace lekta::app
