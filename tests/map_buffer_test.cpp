// The map buffer: the map's text in its arena, and the parser's blocks after it.
#include "map_buffer.h"

#include "universe_maps.h"
#include "universe_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(MapBuffer, ParserBlocksFollowTheTextApartAndAlignedUntilTheRoomIsUsedUp) {
  ks::MapBuffer map(std::string_view("<a/>"), ks::ParserTreeRoom);
  EXPECT_EQ(std::string(map.Text(), map.TextSize()), "<a/>");
  map.Text()[3] = '\0';
  // Blocks of uneven sizes, each filled with its own byte: none may reach into another.
  std::vector<std::pair<char *, std::size_t>> blocks;
  for (std::size_t i = 0; i < 300; ++i) {
    const std::size_t size = 1 + i * 37 % 100;
    char *block = static_cast<char *>(map.Allocate(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_GE(block, map.Text() + map.TextSize());
    EXPECT_TRUE(map.Holds(block) && map.Holds(block + size - 1));
    std::memset(block, static_cast<int>(i), size);
    blocks.emplace_back(block, size);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(std::string(blocks[i].first, blocks[i].second),
              std::string(blocks[i].second, static_cast<char>(i)))
        << "block " << i;
  EXPECT_EQ(std::string(map.Text(), map.TextSize()), std::string("<a/\0", 4));
  EXPECT_FALSE(map.Holds(&map));
  EXPECT_EQ(map.Allocate(std::size_t(1) << 40), nullptr);
  EXPECT_NE(map.Allocate(64), nullptr);
}

// The densest markup, its whole tree in the buffer: every element and value reads back.
TEST(MapBuffer, DenseMapParsesIntoAnIntactTree) {
  std::string body;
  for (int i = 0; i < 100000; ++i)
    body += "<a v=\"" + std::to_string(i) + "\"/>x";
  const ks::UniverseTree tree =
      ks::ParseUniverse("map.xml", ks::MapBuffer(maps::Map(body), ks::ParserTreeRoom));
  int i = 0;
  for (pugi::xml_node a = tree.Document().document_element().first_child(); a;
       a = a.next_sibling()) {
    if (a.type() != pugi::node_element) {
      ASSERT_STREQ(a.value(), "x") << "after element " << i - 1;
      continue;
    }
    ASSERT_STREQ(a.name(), "a");
    ASSERT_EQ(ks::Attribute(a, "v"), std::to_string(i)) << "element " << i;
    ++i;
  }
  EXPECT_EQ(i, 100000);
}

// Blocks written as soon as they are handed out, while helpers back the pages ahead (on
// Windows by writing them): a page that the parser reaches first is never written by a helper.
TEST(MapBuffer, BlocksWrittenWhileHelpersBackThePagesKeepTheirBytes) {
  ks::MapBuffer map(std::string(std::size_t(16) << 20, ' '), ks::ParserTreeRoom);
  constexpr std::size_t Block = 32 * 1024, Tree = std::size_t(256) << 20;
  for (int round = 0; round < 4; ++round) {
    map.PrefaultTree(Tree);
    std::vector<char *> blocks;
    for (std::size_t done = 0; done + Block <= Tree / 4; done += Block) {
      char *block = static_cast<char *>(map.Allocate(Block));
      ASSERT_NE(block, nullptr);
      std::memset(block, 'a' + round, Block);
      blocks.push_back(block);
    }
    map.StopPrefaulting();
    for (std::size_t i = 0; i < blocks.size(); ++i)
      ASSERT_EQ(std::memchr(blocks[i], 0, Block), nullptr) << "round " << round << ", block " << i;
  }
}

} // namespace
