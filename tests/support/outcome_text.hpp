#pragma once

// A result that carries no value as text for comparisons that print well: "ok", or the error.

#include <expected>
#include <string>

namespace lekta::testing {

inline std::string outcome_text(const std::expected<void, std::string>& outcome) {
    return outcome ? "ok" : outcome.error();
}

}  // namespace lekta::testing
