// make_map SIZE_MB FILE [SEED]: writes a universe map of about SIZE_MB megabytes (10^6 bytes).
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
  if ((argc != 3 && argc != 4) || !ParseNumber(argv[1], megabytes) ||
      (argc == 4 && !ParseNumber(argv[3], seed))) {
    std::fprintf(stderr, "usage: make_map SIZE_MB FILE [SEED]\n");
    return 2;
  }
  std::FILE *out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "make_map: cannot create %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  const std::uint64_t written = bench::WriteMap(out, megabytes * 1000000, seed);
  // fclose comes first in the test, so the file is closed even when nothing was written. It also
  // writes out what stdio still holds, so a full disk may show only here.
  if (std::fclose(out) != 0 || written == 0) {
    std::fprintf(stderr, "make_map: cannot write %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
