#pragma once

// Library results for code whose errors are the user's texts (the account client, sync).

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/error.hpp"

namespace lekta {

// The value as it is, or the error's display text.
template <typename T>
std::expected<T, std::string> with_error_text(CoreResult<T> result) {
    if (!result) return std::unexpected(core_error_display(result.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

}  // namespace lekta
