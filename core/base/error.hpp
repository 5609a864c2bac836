#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace lekta {

// The one error type of the library code. Its display text is what the page receives,
// so the wording is part of the interface.
struct CoreError {
    enum class Kind { Io, Db, Zip, Xml, Json, Unsupported, NotFound, Invalid };

    Kind kind;
    // For Io: the system text with its code, "No such file or directory (os error 2)".
    // For every other kind: the carried message or text.
    std::string message;
    // For Io: the system error code; 0 otherwise.
    int os_code = 0;

    static CoreError io(int errno_value);
    // A system error code becomes io(errno); any other category keeps its message.
    static CoreError io(const std::error_code& ec);
    // An Io error that no system call reported (a text that is not valid UTF-8, say).
    static CoreError io_message(std::string message) { return {Kind::Io, std::move(message)}; }
    static CoreError db(std::string message) { return {Kind::Db, std::move(message)}; }
    static CoreError zip(std::string message) { return {Kind::Zip, std::move(message)}; }
    static CoreError xml(std::string message) { return {Kind::Xml, std::move(message)}; }
    static CoreError json(std::string message) { return {Kind::Json, std::move(message)}; }
    static CoreError unsupported(std::string what) { return {Kind::Unsupported, std::move(what)}; }
    static CoreError not_found(std::string what) { return {Kind::NotFound, std::move(what)}; }
    static CoreError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }

    // True where the error wraps a lower-level error (Io, Db, Zip, Json).
    bool has_source() const;

    bool operator==(const CoreError&) const = default;
};

// "io error: ...", "database error: ...", ..., or the bare message for Invalid.
std::string core_error_display(const CoreError& error);
// Diagnostic form: Io(...), NotFound("book 7"); the alternate form spreads it over lines.
std::string core_error_debug(const CoreError& error, bool alternate = false);
// What a command body's error becomes at the command boundary.
inline std::string core_error_to_string(const CoreError& error) { return core_error_display(error); }

// The system's text for an errno value, with its code: "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

template <typename T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace lekta
