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
enum class Shape {
  Real,
  // The last cell (x 23, y 19) takes all the size, in gates, which lead to its neighbours;
  // the other sectors hold their background and gates only.
  CrowdedCell,
  // Every sector is filled with gates, each leading to the gate of its own side in the next
  // sector, which leads on and not back: every gate is one-way.
  OneWay,
};
std::uint64_t WriteMap(std::FILE *out, std::uint64_t bytes, std::uint64_t seed,
                       Shape shape = Shape::Real);

} // namespace bench
