#pragma once

#include <string>

namespace lekta::webview {

// The policy attached to the packed page: scripts and styles from the page itself, commands
// through ipc:, covers through asset:, book content through book:, nothing from the network;
// no plugins, no form submissions, and a <base> only for the reader's chapter documents (a
// srcdoc frame keeps the page's policy, and a chapter's base is its book: address).
const std::string& production_policy();

// The policy attached to every answer of the book: scheme.
const std::string& book_resource_policy();

// The policy for the page served by the development server on port 1420: the production
// policy plus that server's WebSocket and the inline and eval scripts its tooling injects.
const std::string& development_policy();

// The policy of this build.
const std::string& page_policy();

}  // namespace lekta::webview
