// Writes large universe maps for the benchmarks, shaped like a real map of the game.
#pragma once

#include <cstdint>
#include <cstdio>

namespace bench {

// Writes a map of about `bytes` bytes (one element more at most) to `out`: every cell of the
// 24 x 20 grid holds a sector, each with its background, gates with the codes 0 to 4, suns,
// planets, and then stations, docks, ships and asteroids, some nested up to depth 5, until the
// sector's share of the size is reached. The same seed and size give the same bytes.
// Returns the number of bytes written, or 0 when a write failed.
std::uint64_t WriteMap(std::FILE *out, std::uint64_t bytes, std::uint64_t seed);

} // namespace bench
