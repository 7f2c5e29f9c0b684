// make_map SIZE_MB FILE [SEED [SHAPE]]: writes a universe map of about SIZE_MB megabytes (10^6
// bytes); SHAPE is real (the default), crowded (one cell full of gates) or one-way (every gate).
#include "map_maker.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The end check refuses text with a tail: "12x" parses as 12 but stops before the x. Empty text, a
// sign and a number above 64 bits are refused as well.
bool ParseNumber(std::string_view text, std::uint64_t &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

} // namespace

int main(int argc, char **argv) {
  std::uint64_t megabytes = 0;
  std::uint64_t seed = 1;
  const std::string_view shapeName = argc == 5 ? argv[4] : "real";
  const bench::Shape shape = shapeName == "crowded"   ? bench::Shape::CrowdedCell
                             : shapeName == "one-way" ? bench::Shape::OneWay
                                                      : bench::Shape::Real;
  if (argc < 3 || argc > 5 || !ParseNumber(argv[1], megabytes) ||
      (argc >= 4 && !ParseNumber(argv[3], seed)) ||
      (shape == bench::Shape::Real && shapeName != "real")) {
    std::fprintf(stderr, "usage: make_map SIZE_MB FILE [SEED [real|crowded|one-way]]\n");
    return 2;
  }
  std::FILE *out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "make_map: cannot create %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  const std::uint64_t written = bench::WriteMap(out, megabytes * 1000000, seed, shape);
  if (std::fclose(out) != 0 || written == 0) {
    std::fprintf(stderr, "make_map: cannot write %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
