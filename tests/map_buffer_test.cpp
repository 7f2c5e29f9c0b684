// The map buffer: a file read whole into its arena, and the parser's blocks after it.
#include "map_buffer.h"

#include "errors.h"
#include "universe_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// The original bytes up to `size`, with the size of the largest piece they came in.
std::pair<std::string, std::size_t> Original(const ks::MapBuffer &map, std::size_t size) {
  std::string bytes;
  std::size_t largest = 0;
  map.ReadOriginal(size, [&](std::string_view piece) {
    bytes += piece;
    largest = std::max(largest, piece.size());
  });
  return {bytes, largest};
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
    const auto [original, largest] = Original(map, size);
    EXPECT_TRUE(original == bytes);
    EXPECT_LE(largest, std::size_t(64 * 1024));
  }
}

// Only as much as asked is read; a file gone since leaves the bytes in the buffer.
TEST_F(MapFileTest, OriginalBytesComeFromTheFileWhileItIsThere) {
  const std::string bytes = Pattern(200000);
  const std::string path = Write("map.xml", bytes);
  const ks::MapBuffer map = ks::ReadMapFile(path, ks::ParserTreeRoom);
  map.Text()[10] = '\0';
  EXPECT_TRUE(Original(map, 150001).first == bytes.substr(0, 150001));
  EXPECT_TRUE(Original(map, 300000).first == bytes);
  fs::remove(path);
  std::string parsed = bytes.substr(0, 150001);
  parsed[10] = '\0';
  EXPECT_TRUE(Original(map, 150001).first == parsed);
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
    try {
      ks::ReadMapFile(c.path, ks::ParserTreeRoom);
      ADD_FAILURE() << "no error";
    } catch (const ks::RunError &e) {
      EXPECT_EQ(e.Kind, "EFOpenError");
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.path + "\". " + c.reason);
    }
  }
}

TEST(MapBuffer, ParserBlocksFollowTheTextAlignedUntilTheRoomIsUsedUp) {
  ks::MapBuffer map(std::string_view("<a/>"), ks::ParserTreeRoom);
  EXPECT_EQ(std::string(map.Text(), map.TextSize()), "<a/>");
  map.Text()[3] = '\0';
  EXPECT_EQ(Original(map, 100).first, "<a/>");
  EXPECT_EQ(Original(map, 2).first, "<a");
  char *first = static_cast<char *>(map.Allocate(10));
  char *second = static_cast<char *>(map.Allocate(1));
  ASSERT_NE(first, nullptr);
  EXPECT_GE(first, map.Text() + map.TextSize());
  EXPECT_EQ(second - first, 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
  EXPECT_TRUE(map.Holds(second));
  EXPECT_FALSE(map.Holds(&map));
  EXPECT_EQ(map.Allocate(std::size_t(1) << 40), nullptr);
  EXPECT_NE(map.Allocate(64), nullptr);
}

} // namespace
