#pragma once

namespace lekta {

// Makes the process keep the memory it frees for its next allocations instead of handing it
// back to the system at once. The whole-library listing is built again after every change and
// an import reads each book into fresh buffers; on these machines the first touch of every page
// the system hands out is a costly fault, paid again after each give-back. Up to
// kKeptFreeBytes of freed memory stay with the process. Call it before any thread starts.
void keep_freed_memory();

inline constexpr int kKeptFreeBytes = 128 * 1024 * 1024;

}  // namespace lekta
