/*
 * Builds CoreError values from system errors and turns them into text. The io functions store the
 * system's wording together with the errno; core_error_display puts a prefix for the kind before
 * the stored message, while core_error_debug rebuilds a structured form from the kind, the code
 * and the message. System wording is fetched through c_locale, so it does not follow the calling
 * thread's language.
 */
#include "core/base/error.hpp"

#include <cstdio>
#include <cstring>

#include "core/base/c_locale.hpp"

namespace lekta {

namespace {

// The English text, whatever the locale: the page translates it.
std::string system_text(int errno_value) { return strerror_l(errno_value, c_locale()); }

}  // namespace

std::string os_error_text(int errno_value) {
    return system_text(errno_value) + " (os error " + std::to_string(errno_value) + ")";
}

CoreError CoreError::io(int errno_value) {
    return {Kind::Io, os_error_text(errno_value), errno_value};
}

CoreError CoreError::io(const std::error_code& ec) {
    // On POSIX systems the values of both categories are errno numbers, so they can go through
    // io(int). Values of other categories have their own numbering, so only their text is kept and
    // os_code stays 0.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return io(ec.value());
    }
    return io_message(ec.message());
}

bool CoreError::has_source() const {
    switch (kind) {
        case Kind::Io:
        case Kind::Db:
        case Kind::Zip:
        case Kind::Json:
            return true;
        default:
            return false;
    }
}

namespace {

const char* kind_name(CoreError::Kind kind) {
    switch (kind) {
        case CoreError::Kind::Io: return "Io";
        case CoreError::Kind::Db: return "Db";
        case CoreError::Kind::Zip: return "Zip";
        case CoreError::Kind::Xml: return "Xml";
        case CoreError::Kind::Json: return "Json";
        case CoreError::Kind::Unsupported: return "Unsupported";
        case CoreError::Kind::NotFound: return "NotFound";
        case CoreError::Kind::Invalid: return "Invalid";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks a name.
    return "?";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned, bytes from 0x80 up do not compare as negative and pass through unchanged,
    // which keeps UTF-8 text whole.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string core_error_display(const CoreError& error) {
    switch (error.kind) {
        case CoreError::Kind::Io: return "io error: " + error.message;
        case CoreError::Kind::Db: return "database error: " + error.message;
        case CoreError::Kind::Zip: return "archive error: " + error.message;
        case CoreError::Kind::Xml: return "xml error: " + error.message;
        case CoreError::Kind::Json: return "json error: " + error.message;
        case CoreError::Kind::Unsupported: return "unsupported format: " + error.message;
        case CoreError::Kind::NotFound: return "not found: " + error.message;
        // No prefix here: the text of an Invalid error is the whole sentence to show.
        case CoreError::Kind::Invalid: return error.message;
    }
    return error.message;
}

std::string core_error_debug(const CoreError& error, bool alternate) {
    std::string inner;
    // The text is fetched again from the code because the stored message already ends in "(os
    // error N)". For errno 2 the result is Io(Os { code: 2, message: "No such file or directory"
    // }).
    if (error.kind == CoreError::Kind::Io && error.os_code != 0) {
        inner = "Os { code: " + std::to_string(error.os_code) +
                ", message: " + quoted(system_text(error.os_code)) + " }";
    } else if (error.kind == CoreError::Kind::Io) {
        inner = "Custom { message: " + quoted(error.message) + " }";
    } else {
        inner = quoted(error.message);
    }
    // Only the outer parentheses are spread over lines; the inner part stays on one line, indented
    // by four spaces and followed by a comma.
    if (alternate) return std::string(kind_name(error.kind)) + "(\n    " + inner + ",\n)";
    return std::string(kind_name(error.kind)) + "(" + inner + ")";
}

}  // namespace lekta
