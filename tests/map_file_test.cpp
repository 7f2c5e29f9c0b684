// Reading a map file: the file read whole into its buffer, on helper threads when it is large.
#include "map_file.h"

#include "errors.h"
#include "threads.h"
#include "thrown.h"
#include "universe_maps.h"
#include "universe_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#ifdef __linux__
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

// Every thread that the process starts is counted on its way to the system's pthread_create.
static std::atomic<int> threadsStarted{0};

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg) noexcept {
  using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++threadsStarted;
  return real(thread, attr, start, arg);
}
#endif

namespace {

namespace fs = std::filesystem;

class MapFileTest : public testing::Test {
protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("kestrin-mapfile-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string &name, const std::string &bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path folder_;
};

// The line and column of a byte, counted the slow way.
ks::TPlace Counted(std::string_view bytes, std::size_t offset) {
  const std::string_view before = bytes.substr(0, offset);
  const std::size_t lineEnd = before.rfind('\n');
  const std::size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  return {static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
          offset - lineStart + 1};
}

// Offsets on both sides of the index's blocks and of the slices that threads read.
std::vector<std::size_t> Probes(std::size_t size) {
  std::vector<std::size_t> probes{0, 1, size / 3, size};
  for (std::size_t edge = ks::LineIndex::BlockSize; edge < size; edge *= 2)
    probes.insert(probes.end(), {edge - 1, edge, edge + 1});
  for (std::size_t edge = std::size_t(1) << 21; edge < size; edge += std::size_t(1) << 21)
    probes.insert(probes.end(), {edge - 1, edge, edge + 1});
  for (std::size_t &at : probes)
    at = std::min(at, size);
  return probes;
}

void ExpectPlaces(const ks::MapBuffer &map, std::string_view bytes) {
  for (const std::size_t at : Probes(bytes.size())) {
    const ks::TPlace place = map.PlaceOf(at), counted = Counted(bytes, at);
    EXPECT_EQ(place.Line, counted.Line) << "at " << at;
    EXPECT_EQ(place.Column, counted.Column) << "at " << at;
  }
}

// Bytes of every value, so that a slice read to the wrong place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char &c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST_F(MapFileTest, MapFileIsReadWholeWhateverItsSize) {
  constexpr std::size_t MiB = 1 << 20;
  for (const std::size_t size :
       {std::size_t(0), std::size_t(1), 3 * MiB + 5, 8 * MiB, 8 * MiB + 12345, 21 * MiB + 7}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    const std::string path = Write("map.xml", bytes);
    const ks::MapBuffer map = ks::ReadMapFile(path, ks::ParserTreeRoom);
    ASSERT_EQ(map.TextSize(), size);
    EXPECT_TRUE(std::memcmp(map.Text(), bytes.data(), size) == 0);
    std::memset(map.Text(), '<', size); // as the parser writes over the text
    ExpectPlaces(map, bytes);
  }
}

// The place of a fault is counted in the bytes that were parsed, though the file has been
// replaced since, and in a map held in memory.
TEST_F(MapFileTest, PlacesAreCountedInTheBytesAsRead) {
  const std::string bytes = Pattern(9 << 20);
  const std::string path = Write("map.xml", bytes);
  const ks::MapBuffer map = ks::ReadMapFile(path, ks::ParserTreeRoom);
  Write("map.xml", std::string(bytes.size(), '\n'));
  std::memset(map.Text(), '\0', map.TextSize());
  ExpectPlaces(map, bytes);
  fs::remove(path);
  ExpectPlaces(map, bytes);

  const std::string text = "<a>\n\n  <b x=\"\n\"/>" + bytes.substr(0, 200000);
  const ks::MapBuffer held(text, ks::ParserTreeRoom);
  std::memset(held.Text(), '\n', held.TextSize());
  ExpectPlaces(held, text);
}

TEST_F(MapFileTest, UnreadableMapIsAnOpenErrorWithTheFullPath) {
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
#ifdef _WIN32
      {(folder_ / "missing.xml").string(), "File not found"},
      {folder_.string(), "Access denied"},
#else
      {(folder_ / "missing.xml").string(), "No such file or directory"},
      {folder_.string(), "Is a directory"},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    if (const auto e =
            checks::Thrown<ks::RunError>([&] { ks::ReadMapFile(c.path, ks::ParserTreeRoom); })) {
      EXPECT_EQ(e->Kind, "EFOpenError");
      EXPECT_EQ(std::string(e->what()), "Cannot open file \"" + c.path + "\". " + c.reason);
    }
  }
}

// A container or taskset may leave the process fewer processors than the machine has; more
// threads than those only contend.
TEST_F(MapFileTest, OneUsableProcessorReadsALargeMapOnOneThread) {
#ifndef __linux__
  GTEST_SKIP() << "the processors are pinned with sched_setaffinity";
#else
  std::string body;
  while (body.size() < (std::size_t(9) << 20))
    body += maps::Sector("5", "5", maps::Gate("5", "17"), "17");
  const std::string path =
      Write("map.xml", maps::Map(body + maps::Sector("2", "3", maps::Gate("0"))));
  const std::size_t size = fs::file_size(path);
  const auto threadsToRead = [&] {
    const int before = threadsStarted;
    maps::Reader reader;
    reader.Read(path, ks::ReadMapFile(path, ks::ParserTreeRoom));
    EXPECT_EQ(maps::Marks(reader.sectors), "4,3:PBTU");
    return threadsStarted - before;
  };
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) > 1) {
    EXPECT_GT(ks::HelperThreads(size, 8), 1u);
    EXPECT_GT(threadsToRead(), 0); // the count sees the helpers
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct Restore {
    const cpu_set_t &set;
    ~Restore() { sched_setaffinity(0, sizeof set, &set); }
  } restore{all};
  EXPECT_EQ(ks::HelperThreads(size, 8), 1u);
  EXPECT_EQ(ks::HelperThreads(size, 4), 1u);
  EXPECT_EQ(threadsToRead(), 0);
#endif
}

} // namespace
