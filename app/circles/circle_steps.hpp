#pragma once

// The blocking steps of the circle commands: circles, invitations and members, each one
// request to the account server through the relay. Ids are texts the page took from the
// circles answer; the other texts go into the body as the page gave them.

#include <string>

#include "app/account/account_access.hpp"
#include "app/circles/relay.hpp"

namespace lekta::app {

// The circles answer, as the server gave it.
RelayResult circles_blocking(const AccountAccess& access);
RelayResult create_circle_blocking(const AccountAccess& access, const std::string& kind,
                                   const std::string& name);
RelayResult rename_circle_blocking(const AccountAccess& access, const std::string& circle,
                                   const std::string& name);
RelayResult end_circle_blocking(const AccountAccess& access, const std::string& circle);
// "true" when the server e-mailed the invited person, else "false".
RelayResult invite_to_circle_blocking(const AccountAccess& access, const std::string& circle,
                                      const std::string& email, const std::string& language);
RelayResult take_back_invite_blocking(const AccountAccess& access, const std::string& circle,
                                      const std::string& invite);
// Removes another member (the owner), or leaves with the user's own member id.
RelayResult remove_from_circle_blocking(const AccountAccess& access, const std::string& circle,
                                        const std::string& member);
RelayResult accept_invitation_blocking(const AccountAccess& access, const std::string& invitation);
RelayResult decline_invitation_blocking(const AccountAccess& access, const std::string& invitation);

}  // namespace lekta::app
