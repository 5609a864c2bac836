#pragma once

// Work over many items split into contiguous parts run side by side: a large listing reads its
// books' metadata and copies its books on a few threads. Small amounts are done on the calling
// thread alone, where starting threads would cost more than it saves.

#include <cstddef>
#include <functional>

namespace lekta {

// How many parts `count` items are split into: one below `spread_from` items, else as many as
// the machine's cores, at most four (the listing is one command among others, and past four
// the threads' start and the memory they share gain little).
std::size_t part_count(std::size_t count, std::size_t spread_from);

// Calls work(part, begin, end) once for each of `parts` contiguous parts of [0, count), in
// order of `begin`; part 0 on the calling thread, the others on threads of their own, or here
// where a thread cannot be started. Returns once every part is done; an exception thrown by a
// part is thrown here then (the first part's first).
void work_in_parts(std::size_t count, std::size_t parts,
                   const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& work);

}  // namespace lekta
