// The in-process stages on a generated 100 MB map: loading, parsing, the walk and the writer.
// kestrin_stages [benchmark options]; KESTRIN_BENCH_MB changes the map's size.
#include "layout.h"
#include "map_file.h"
#include "map_maker.h"
#include "platform.h"
#include "scene_writer.h"
#include "settings.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Set by main before the benchmarks run; they receive only a State, so the path reaches them
// through this global.
std::string mapPath; // the generated map, removed when the program ends

// console keeps a pointer to out, so a Run must stay where it was made. What the console prints
// collects in memory.
struct Run {
  Run() {
    config.Settings.BoxMode = config.Settings.TitleMode = config.Settings.GateMode = ks::smAll;
  }
  ks::TConfig config;
  std::ostringstream out;
  ks::Console console{out};
};

// Expects the same number of bytes in each iteration, since one count is multiplied by all of
// them.
void SetBytes(benchmark::State &state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Load(benchmark::State &state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Declared inside the loop, so releasing the buffer is timed along with the read.
    const ks::MapBuffer map = ks::ReadMapFile(mapPath, ks::ParserTreeRoom);
    bytes = map.TextSize();
    benchmark::DoNotOptimize(map.Text());
  }
  SetBytes(state, bytes);
}

void BM_LoadParse(benchmark::State &state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    ks::MapBuffer map = ks::ReadMapFile(mapPath, ks::ParserTreeRoom);
    // Read before the move, after which map's size can no longer be relied on.
    bytes = map.TextSize();
    const ks::UniverseTree tree = ks::ParseUniverse(mapPath, std::move(map));
    benchmark::DoNotOptimize(&tree.Document());
  }
  SetBytes(state, bytes);
}

void BM_Walk(benchmark::State &state) {
  Run run;
  // Parsed once, outside the timed loop; each iteration walks this same const tree.
  const ks::UniverseTree tree =
      ks::ParseUniverse(mapPath, ks::ReadMapFile(mapPath, ks::ParserTreeRoom));
  for (auto _ : state) {
    const ks::TSectors sectors = ks::SelectObjects(
        ks::LayoutGrid(run.config.Settings), run.config.Settings, run.config.StdMapCells,
        ks::WalkUniverse(tree, run.config.Settings, run.console));
    benchmark::DoNotOptimize(sectors(1, 1).Present);
  }
}

void BM_Write(benchmark::State &state) {
  Run run;
  // Sectors and stamp are made before the loop, so loading and walking stay out of the time.
  const ks::TSectors sectors = ks::SelectObjects(
      ks::LayoutGrid(run.config.Settings), run.config.Settings, run.config.StdMapCells,
      ks::ReadUniverse(mapPath, ks::ReadMapFile(mapPath, ks::ParserTreeRoom), run.config.Settings,
                       run.console));
  const std::string stamp = ks::GenerationStamp(ks::LocalNow());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh string each time, so its growth is timed too. The throughput is counted in bytes of
    // the scene, not of the map.
    std::string scene;
    ks::WriteBody(scene, {run.config.Settings, run.config.StdMapCells, sectors}, mapPath, stamp);
    bytes = scene.size();
    benchmark::DoNotOptimize(scene.data());
  }
  SetBytes(state, bytes);
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes the options it knows out of argv, so what remains is an error. Stopping here
  // leaves no temporary file behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;
  const char *sizeText = std::getenv("KESTRIN_BENCH_MB");
  // Text without a leading number gives 0, which still makes a map with the fixed parts of each
  // sector.
  const std::uint64_t megabytes = sizeText ? std::strtoull(sizeText, nullptr, 10) : 100;
  const char *tmp = std::getenv("TMPDIR");
  // mkstemp needs the six X at the end and writes the chosen name over them, so mapPath is set
  // only afterwards. An empty TMPDIR counts as unset.
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrin-stages-XXXXXX";
  const int fd = mkstemp(path.data());
  std::FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    std::perror("kestrin_stages: temporary map");
    return 1;
  }
  mapPath = path;
  const bool written = bench::WriteMap(out, megabytes * 1000000, 1) != 0;
  // fclose stands first so that it runs even when WriteMap failed; its result counts because
  // buffered bytes may go out only there.
  if (std::fclose(out) != 0 || !written) {
    std::perror("kestrin_stages: temporary map");
    std::remove(mapPath.c_str());
    return 1;
  }
  benchmark::AddCustomContext("map", std::to_string(megabytes) + " MB, generated with seed 1");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(mapPath.c_str());
  return 0;
}
