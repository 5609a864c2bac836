#pragma once

// The text of a floating-point number in the answers that the page receives (series
// positions, reading progress): the shortest decimal digits that read back as the same value,
// laid out in plain notation while the exponent of the first significant digit lies between
// -5 and 15 (2.0, 0.5, 0.00001) and in scientific notation otherwise, with a lower-case e and
// no plus sign or padded exponent (1e-6, 1.5e16). Not finite: "null".

#include <string>

namespace lekta {

std::string answer_float_text(double value);

}  // namespace lekta
