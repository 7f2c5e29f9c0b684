// How many threads share the work on a map: the reading, the backing of its pages and the
// looks of the walk and of the check at its elements.
#pragma once

#include <cstddef>

namespace ks {

// More threads to read the map and back its pages gain nothing: they contend for the same
// memory.
inline constexpr unsigned MemoryThreads = 4;

// The threads worth sharing the work on a map of that size, at most `most`: 1 for a small map,
// and no more than the processors that the process may use.
unsigned HelperThreads(std::size_t mapBytes, unsigned most);

} // namespace ks
