/*
 * Writes a double as text: the shortest digits that read back as the same value, in plain notation
 * for decimal exponents from -5 to 15 and in scientific notation outside that range. A NaN or an
 * infinity becomes null.
 */
#include "core/answer_numbers.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace lekta {

std::string answer_float_text(double value) {
    if (!std::isfinite(value)) return "null";
    // to_chars in scientific form gives the shortest round-trip digits as "d.ddde±XX".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exponent_text = sci.substr(e + 1);
    // from_chars accepts a minus sign but not a plus; with the plus left in, the exponent would
    // stay 0.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent <= 15) {
        // 1.5e-03 gives digits 15 and exponent -3, so two zeros follow the point: 0.0015.
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
            // 1.2e+03 has two digits for four integer places: zeros fill up to 1200, and ".0"
            // keeps the fraction part.
            if (digits.size() <= integer_digits) {
                out += digits;
                out.append(integer_digits - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, integer_digits);
                out += '.';
                out += digits.substr(integer_digits);
            }
        }
        return out;
    }
    // 1e+16 becomes 1e16, without a plus or padding.
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

}  // namespace lekta
