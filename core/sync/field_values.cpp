/*
 * Brings JSON values to one normal form, compares them strictly by type, and writes their text.
 * Normalising first matters to the comparison, since 3 and 3.0 are equal only after both have
 * become integers.
 */
#include "core/sync/field_values.hpp"

#include <cmath>
#include <cstdint>

#include "core/base/json_writer.hpp"

namespace lekta {

void normalize_field_value_in_place(nlohmann::json& value) {
    if (value.is_number()) {
        const double x = value.get<double>();
        // Below 9e15 a double holds whole numbers exactly and the casts cannot overflow. So 3.0
        // becomes unsigned 3, -2.0 becomes signed -2, and -0.0 passes x >= 0 and becomes 0.
        if (std::fabs(x) < 9e15 && x == std::trunc(x)) {
            if (x >= 0) value = static_cast<std::uint64_t>(x);
            else value = static_cast<std::int64_t>(x);
            return;
        }
        // 0.1234567 becomes 0.123457. A finite but huge number such as 1e305 overflows in the
        // multiplication and ends as null.
        const double y = std::round(x * 1'000'000.0) / 1'000'000.0;
        if (std::isfinite(y)) value = y;
        else value = nullptr;
        return;
    }
    if (value.is_array() || value.is_object()) {
        for (auto& element : value) normalize_field_value_in_place(element);
    }
}

nlohmann::json normalize_field_value(const nlohmann::json& value) {
    nlohmann::json copy = value;
    normalize_field_value_in_place(copy);
    return copy;
}

bool sync_values_equal(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        // Signed and unsigned storage of one whole number are the same value.
        if (a.is_number_unsigned() != b.is_number_unsigned()) {
            const auto& signed_one = a.is_number_unsigned() ? b : a;
            const auto& unsigned_one = a.is_number_unsigned() ? a : b;
            const auto s = signed_one.get<std::int64_t>();
            // The sign is tested before the cast, because -1 cast to unsigned would equal the
            // largest 64-bit value.
            return s >= 0 && static_cast<std::uint64_t>(s) == unsigned_one.get<std::uint64_t>();
        }
        return a == b;
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sync_values_equal(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Objects iterate in key order, so walking both together pairs equal names; the size check
        // above keeps ib within b.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sync_values_equal(ia.value(), ib.value())) return false;
        }
        return true;
    }
    return a == b;
}

std::string sync_value_text(const nlohmann::json& value) {
    JsonWriter out;
    out.json(value);
    return out.take();
}

}  // namespace lekta
