/*
 * Sets the layout limits for numbers in answers and leaves the digits to `float_text`.
 */
#include "core/base/answer_numbers.hpp"

#include "core/base/json_writer.hpp"

namespace lekta {

std::string answer_float_text(double value) {
    return float_text(value, FloatLayout{.plain_from = -5, .plain_to = 15, .signed_two_digit_exponent = false});
}

}  // namespace lekta
