// The line index: a byte offset as line and column, counted in the text it was given, however
// the text came in (whole, in pieces, or as indexes of its parts joined).
#include "line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Block = ks::LineIndex::BlockSize;

// A text whose lines cross blocks: long lines, a run of empty ones, a block that starts with a
// line end and one without any.
std::string Text() {
  std::string text = "a\nbc\n";
  text += std::string(Block - text.size(), 'x');
  text += "\n\n\n" + std::string(3 * Block, 'y') + "\nz";
  return text;
}

std::vector<std::size_t> Probes(std::size_t size) {
  std::vector<std::size_t> probes{0, 1, 2, 5, size - 1, size, size + 7};
  for (std::size_t edge = Block; edge <= size; edge += Block)
    probes.insert(probes.end(), {edge - 1, edge, edge + 1, edge + 2, edge + 3});
  return probes;
}

std::string Places(const ks::LineIndex &index, const std::string &text) {
  std::string places;
  for (const std::size_t at : Probes(text.size())) {
    const ks::TPlace place = index.PlaceOf(at, text.data());
    places += std::to_string(at) + ":" + std::to_string(place.Line) + "," +
              std::to_string(place.Column) + " ";
  }
  return places;
}

TEST(LineIndex, PlacesAreTheSameWhicheverWayTheTextCameIn) {
  const std::string text = Text();
  // Counted the slow way; an offset past the end counts as the end.
  std::string counted;
  for (const std::size_t probe : Probes(text.size())) {
    const std::size_t at = std::min(probe, text.size());
    const std::string_view before = std::string_view(text).substr(0, at);
    const std::size_t lineEnd = before.rfind('\n');
    counted += std::to_string(probe) + ":" +
               std::to_string(std::count(before.begin(), before.end(), '\n') + 1) + "," +
               std::to_string(at - (lineEnd == std::string_view::npos ? 0 : lineEnd + 1) + 1) + " ";
  }
  EXPECT_EQ(Places(ks::LineIndex(text), text), counted);

  ks::LineIndex pieces;
  for (std::size_t at = 0; at < text.size(); at += Block)
    pieces.Add(std::string_view(text).substr(at, Block));
  EXPECT_EQ(Places(pieces, text), counted);

  for (const std::size_t split : {Block, 2 * Block, 4 * Block}) {
    SCOPED_TRACE(split);
    ks::LineIndex joined(std::string_view(text).substr(0, split));
    joined.Append(ks::LineIndex(std::string_view(text).substr(split)),
                  std::string_view(text).substr(split));
    EXPECT_EQ(joined.Size(), text.size());
    EXPECT_EQ(Places(joined, text), counted);
  }
}

// Texts that begin anywhere against the 16-byte blocks of memory, with lines of every length
// class, up to a few 64-byte steps and a tail, after a name's byte or not: each offset's place
// as counted the slow way.
TEST(LineIndex, EveryLineEndIsFoundWhereverItStands) {
  for (const char fill : {'x', ' '})
    for (const ks::KeptLines kept : {ks::KeptLines::Every, ks::KeptLines::Overwritable})
      for (std::size_t start = 0; start < 16; ++start)
        for (std::size_t size = 1; start + size < 256; size += 7)
          for (std::size_t every = 1; every <= 67; every += 11) {
            std::string buffer(256, fill);
            for (std::size_t at = every - 1; at < size; at += every)
              buffer[start + at] = '\n';
            const std::string_view text = std::string_view(buffer).substr(start, size);
            const ks::LineIndex index(text, kept);
            SCOPED_TRACE(std::string("fill '") + fill + "' start " + std::to_string(start) +
                         " size " + std::to_string(size) + " every " + std::to_string(every));
            std::size_t line = 1, column = 1;
            for (std::size_t at = 0; at <= size; ++at) {
              const ks::TPlace place = index.PlaceOf(at, text.data());
              ASSERT_EQ(place.Line, line) << at;
              ASSERT_EQ(place.Column, column) << at;
              if (at < size && text[at] == '\n')
                ++line, column = 1;
              else
                ++column;
            }
          }
  // A block of line ends only: the last one's place in it is the largest there is.
  const std::string ends(Block, '\n');
  EXPECT_EQ(ks::LineIndex(ends).PlaceOf(Block - 1, ends.data()).Line, Block);
  EXPECT_EQ(ks::LineIndex(ends).PlaceOf(Block, ends.data()).Line, Block + 1);
}

// A part that begins with a line end may follow a name, which pugixml parsing in place ends by
// writing a NUL over that line end: the index keeps it.
TEST(LineIndex, LineEndAfterANameAtAPartsStartIsKept) {
  std::string text = std::string(Block - 1, ' ') + "a\nb";
  ks::LineIndex index(std::string_view(text).substr(0, Block), ks::KeptLines::Overwritable);
  index.Append(ks::LineIndex(std::string_view(text).substr(Block), ks::KeptLines::Overwritable),
               std::string_view(text).substr(Block));
  text[Block] = '\0';
  EXPECT_EQ(index.PlaceOf(Block + 1, text.data()).Line, 2u);
  EXPECT_EQ(index.PlaceOf(Block + 1, text.data()).Column, 1u);
}

// pugixml also writes a NUL over the text's last byte.
TEST(LineIndex, LineEndThatEndsTheTextCounts) {
  std::string text = "<a>\n";
  const ks::LineIndex index(text, ks::KeptLines::Overwritable);
  text.back() = '\0';
  EXPECT_EQ(index.PlaceOf(text.size(), text.data()).Line, 2u);
  EXPECT_EQ(index.PlaceOf(text.size(), text.data()).Column, 1u);
}

TEST(LineIndex, EmptyTextIsLineOneColumnOne) {
  ks::LineIndex index;
  EXPECT_EQ(index.PlaceOf(0, "").Line, 1u);
  EXPECT_EQ(index.PlaceOf(9, "").Column, 1u);
  index.Append(ks::LineIndex("\n"), "\n");
  EXPECT_EQ(index.PlaceOf(1, "\n").Line, 2u);
  EXPECT_EQ(index.PlaceOf(1, "\n").Column, 1u);
}

} // namespace
