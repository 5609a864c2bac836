#include "core/base/heap_policy.hpp"

#include <malloc.h>

namespace lekta {

void keep_freed_memory() {
    // Freed memory at the top of a heap stays until this much has gathered.
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    // Blocks below the C library's largest threshold come from the heap, where freed ones are
    // reused, rather than from mappings of their own that go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Small freed blocks merge with their neighbours as they are freed instead of waiting in
    // fast lists: dropping a listing of 20,000 books frees some hundred thousand of them, and
    // sweeping those lists together at the next large allocation cost more than a third of
    // building the next listing.
    mallopt(M_MXFAST, 0);
}

}  // namespace lekta
