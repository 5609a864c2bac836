#pragma once

// The values of journal fields: the normal form in which equal values compare equal on every
// device, equality as the journal sees it (an integer never equals a floating-point number,
// unlike nlohmann's ==), and the JSON text by which equal stamps are decided.

#include <string>

#include <nlohmann/json.hpp>

namespace lekta {

// Whole numbers below 9e15 in magnitude as integers (unsigned when not negative), other numbers
// rounded to six decimals (null when not finite), arrays and objects element by element;
// null, booleans and texts unchanged.
nlohmann::json normalize_field_value(const nlohmann::json& value);
// The same, changing the value where it stands.
void normalize_field_value_in_place(nlohmann::json& value);

// Equal as JSON values: the same type (integers of either sign form one type, floating-point
// numbers another), the same number, text byte for byte, elements in order, members by name.
bool sync_values_equal(const nlohmann::json& a, const nlohmann::json& b);

// The compact JSON text of a value as the journal stores it: members in byte order, the shared
// writer's escapes and number forms.
std::string sync_value_text(const nlohmann::json& value);

}  // namespace lekta
