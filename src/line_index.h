// Where the lines of a text begin, taken from its bytes as they were read: a byte offset
// becomes a line and a column although a parser has written over the text since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ks {

// A place in a file, counted from 1; 0, 0 when it is not known.
struct TPlace {
  std::size_t Line = 0;
  std::size_t Column = 0;
};

// Which line ends an index keeps, beside the count of them in each block of the text.
enum class KeptLines {
  // Every one: places stay right whatever is written over the text.
  Every,
  // Only those of the blocks where pugixml, parsing in place, may write over a line end or make
  // one; the others are counted again in the text when a place is asked. Costs a few bytes a
  // block, for a run that only needs the place of its parse's fault.
  Overwritable,
};

class LineIndex {
public:
  // Each line end that is kept costs two bytes: its place in a block of 64 KiB.
  static constexpr std::size_t BlockSize = std::size_t(1) << 16;

  explicit LineIndex(KeptLines kept = KeptLines::Every);
  LineIndex(std::string_view text, KeptLines kept = KeptLines::Every);
  // The text that follows; what came before ends at a block's boundary.
  void Add(std::string_view text);
  // The index of the text that follows, which must start at a block's boundary; nextText is
  // that text, still as read.
  void Append(LineIndex next, std::string_view nextText);
  // Room for the line ends of this many bytes of text with lines of 16 bytes or more, so that a
  // large index is not copied as it grows; the pages that it leaves unused take no memory.
  void Reserve(std::size_t bytes);

  std::size_t Size() const { return size_; }
  // The line and column (in bytes) of the byte at offset in text, the text that was indexed or
  // what a parser in place made of it; an offset past the end counts as the end.
  TPlace PlaceOf(std::size_t offset, const char *text) const;

private:
  struct Block {
    std::size_t EndsBefore; // the line ends before it
    std::size_t LineStart;  // where the line that runs into it began
    std::size_t First;      // its first line end in ends_, or NotKept
    std::size_t Ends;       // its line ends
  };
  static constexpr std::size_t NotKept = ~std::size_t(0);
  static constexpr std::size_t Before = ~std::size_t(0); // a line begun before the index
  void KeepEvery(std::string_view text);
  void Keep(Block &block, std::string_view bytes);

  KeptLines kept_;
  std::size_t size_ = 0;
  std::size_t endsCount_ = 0;
  std::vector<Block> blocks_;
  std::vector<std::uint16_t> ends_; // the kept line ends, as places in their blocks
  std::size_t lastLine_ = Before;   // where the text's last line begins
  bool escapes_ = false;            // a '&' was seen: every block from there on is kept
  char last_ = '\n';                // the last byte added; none yet counts as a line end
  bool hasLast_ = false;
};

} // namespace ks
