#pragma once

#include <string>

namespace lekta::webview {

// The policy attached to the packed page: scripts and styles from the page itself, commands
// through ipc:, covers through asset:, book content through book:, nothing from the network.
const std::string& production_policy();

// The policy for the page served by the development server on port 1420: the production
// policy plus that server's WebSocket and the inline and eval scripts its tooling injects.
const std::string& development_policy();

// The policy of this build.
const std::string& page_policy();

}  // namespace lekta::webview
