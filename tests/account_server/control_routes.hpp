#pragma once

// The /_test/ control routes of the standalone server: JSON over the same listener, never
// logged, one route per control method of AccountServer.
//
//   GET  /_test/settings                 -> the settings
//   POST /_test/settings {members}       changes the given members (a JSON merge patch)
//   POST /_test/reset
//   GET  /_test/codes?email=E            -> {"codes": [oldest .. newest]}
//   POST /_test/accounts {email, password?}            -> {"id"}
//   POST /_test/sessions {email, device}                -> {"session"}
//   POST /_test/account {email, plan?, customer?, deletes?, ending?, active?, ended?, quota?}
//                                        plan and deletes may be null
//   GET  /_test/account?email=E          -> the account as GET /v1/account answers it
//   POST /_test/sync/delete {email}      the account's library is deleted
//   POST /_test/sync/items {email, kind, key, fields}   put as they are, past the merge
//   GET  /_test/sync?email=E             -> {"library", "sequence", "items"}
//   GET  /_test/files?email=E&sha=S      -> {"body_base64"}
//   POST /_test/files/corrupt {email, sha, body_base64}
//   GET  /_test/uploads                  -> {"uploads": [{to, name, test, token, session, body_base64}]}
//   GET  /_test/requests                 -> {"requests": [{method, target, headers, body_base64}]}
//   DELETE /_test/requests
//   POST /_test/overrides {path?, ...override}  without path: for the next request
//   DELETE /_test/overrides
//   POST /_test/release
//   GET  /_test/held                     -> {"held": N}

#include <httplib.h>

#include "answer.hpp"

namespace lekta::test_server {

class AccountServer;

Answer answer_control(AccountServer& server, const httplib::Request& request, const std::string& body);

}  // namespace lekta::test_server
