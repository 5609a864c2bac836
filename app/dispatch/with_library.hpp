#pragma once

#include <expected>
#include <string>
#include <type_traits>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/sync_state.hpp"
#include "core/base/error.hpp"

namespace lekta::app {

namespace detail {

template <typename T>
struct ErrorText;
template <typename T>
struct ErrorText<std::expected<T, CoreError>> {
    static std::string of(const CoreError& error) { return core_error_to_string(error); }
};
template <typename T>
struct ErrorText<std::expected<T, std::string>> {
    static std::string of(const std::string& error) { return error; }
};

}  // namespace detail

// The library step of a command body: locks the library (refusing once poisoned), runs the
// work, and wakes the sync task when the database's total change count moved during it, even
// when the work failed after changing rows. The wake-up is signalled while the lock is held.
// The work takes `Library&` and gives std::expected<T, CoreError> or std::expected<T, std::string>;
// the step gives the value or the error's text.
template <typename Work>
auto with_library(AppState& state, Sync* sync, Work&& work)
    -> std::expected<typename std::invoke_result_t<Work, Library&>::value_type, std::string> {
    using Result = std::invoke_result_t<Work, Library&>;
    auto guard = state.library_handle->lock();
    if (!guard) return std::unexpected(guard.error().text());
    Library& library = **guard;
    const auto before = library.connection.total_changes();
    Result result = std::forward<Work>(work)(library);
    if (library.connection.total_changes() != before && sync) sync->wake();
    if (!result) return std::unexpected(detail::ErrorText<Result>::of(result.error()));
    if constexpr (std::is_void_v<typename Result::value_type>) return {};
    else return std::move(*result);
}

}  // namespace lekta::app
