#pragma once

#include <cerrno>
#include <expected>
#include <new>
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
    static CoreError failed_allocation() { return CoreError::io(ENOMEM); }
};
template <typename T>
struct ErrorText<std::expected<T, std::string>> {
    static std::string of(const std::string& error) { return error; }
    static std::string failed_allocation() { return core_error_to_string(CoreError::io(ENOMEM)); }
};

}  // namespace detail

// The library step of a command body: locks the library (refusing once poisoned), runs the
// work, and wakes the sync task when the database's total change count moved during it, even
// when the work failed after changing rows. The wake-up is signalled while the lock is held.
// The work takes `Library&` and gives std::expected<T, CoreError> or std::expected<T, std::string>;
// the step gives the value or the error's text. A failed allocation inside the work is an
// error of this command alone ("io error: Cannot allocate memory (os error 12)"): the guards
// of its transactions and files have undone it while unwinding, so the lock is not poisoned.
template <typename Work>
auto with_library(AppState& state, Sync* sync, Work&& work)
    -> std::expected<typename std::invoke_result_t<Work, Library&>::value_type, std::string> {
    using Result = std::invoke_result_t<Work, Library&>;
    auto guard = state.library_handle->lock();
    if (!guard) return std::unexpected(guard.error().text());
    Library& library = **guard;
    const auto before = library.connection.total_changes();
    Result result = [&]() -> Result {
        try {
            return std::forward<Work>(work)(library);
        } catch (const std::bad_alloc&) {
            return std::unexpected(detail::ErrorText<Result>::failed_allocation());
        }
    }();
    if (library.connection.total_changes() != before && sync) sync->wake();
    if (!result) return std::unexpected(detail::ErrorText<Result>::of(result.error()));
    if constexpr (std::is_void_v<typename Result::value_type>) return {};
    else return std::move(*result);
}

}  // namespace lekta::app
