/*
 * Describes each circle action as a RelayRequest and hands it to relay, which checks the ids,
 * sends the request and shapes the answer. The functions keep no state and check nothing
 * themselves, so their errors are those of relay. Ids travel beside the path template under the
 * default ServerId rule, while the other texts go into a JSON body.
 */
#include "app/circles/circle_steps.hpp"

namespace lekta::app {

RelayResult circles_blocking(const AccountAccess& access) {
    return relay(access, RelayRequest::get("/v1/circles"));
}

RelayResult create_circle_blocking(const AccountAccess& access, const std::string& kind,
                                   const std::string& name) {
    // With no id in the path, relay has nothing to check. The default answer of a post is Null, so
    // the page gets null on success and must ask for the circles again to see the new one.
    return relay(access,
                 RelayRequest::post("/v1/circles", {},
                                    json_object_of_texts({{"kind", kind}, {"name", name}})));
}

RelayResult rename_circle_blocking(const AccountAccess& access, const std::string& circle,
                                   const std::string& name) {
    return relay(access, RelayRequest::post("/v1/circles/{0}", {{circle}},
                                            json_object_of_texts({{"name", name}})));
}

RelayResult end_circle_blocking(const AccountAccess& access, const std::string& circle) {
    return relay(access, RelayRequest::remove("/v1/circles/{0}", {{circle}}));
}

RelayResult invite_to_circle_blocking(const AccountAccess& access, const std::string& circle,
                                      const std::string& email, const std::string& language) {
    // Mailed is named here because the default Null would lose whether the mail went out.
    return relay(
        access, RelayRequest::post("/v1/circles/{0}/invites", {{circle}},
                                   json_object_of_texts({{"email", email}, {"language", language}}),
                                   RelayAnswer::Mailed));
}

RelayResult take_back_invite_blocking(const AccountAccess& access, const std::string& circle,
                                      const std::string& invite) {
    // The order of the ids counts: {0} takes the circle and {1} the invite. Both are texts, so
    // swapping them would still compile.
    return relay(access, RelayRequest::remove("/v1/circles/{0}/invites/{1}", {{circle}, {invite}}));
}

RelayResult remove_from_circle_blocking(const AccountAccess& access, const std::string& circle,
                                        const std::string& member) {
    return relay(access, RelayRequest::remove("/v1/circles/{0}/members/{1}", {{circle}, {member}}));
}

RelayResult accept_invitation_blocking(const AccountAccess& access, const std::string& invitation) {
    // The path says everything, so the body is just an empty JSON object.
    return relay(access, RelayRequest::post("/v1/invitations/{0}/accept", {{invitation}}, "{}"));
}

RelayResult decline_invitation_blocking(const AccountAccess& access,
                                        const std::string& invitation) {
    return relay(access, RelayRequest::remove("/v1/invitations/{0}", {{invitation}}));
}

}  // namespace lekta::app
