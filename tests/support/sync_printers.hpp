#pragma once

// Readable failure messages for journal values.

#include <ostream>

#include "core/sync/sync_store.hpp"

namespace lekta {

inline void PrintTo(const SyncField& field, std::ostream* out) {
    *out << "[" << sync_value_text(field.value) << ", " << field.stamp << "]";
}

}  // namespace lekta
