#pragma once

// Large structures let go of on a thread of their own: freeing the many blocks of a listing of
// 20,000 books takes tens of milliseconds that the caller need not wait for.

#include <memory>

namespace lekta {

// Drops `held`. When it is the last hold, the structure is destroyed on a short-lived thread of
// its own (here, if no thread can be started); whatever it owns must be plain data that any
// thread may free. The process does not wait for such threads at exit.
void release_in_background(std::shared_ptr<const void> held);

}  // namespace lekta
