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

class LineIndex {
public:
  // Each line end costs two bytes: its place in a block of 64 KiB.
  static constexpr std::size_t BlockSize = std::size_t(1) << 16;

  LineIndex();
  explicit LineIndex(std::string_view text);
  LineIndex(LineIndex &&) noexcept;
  LineIndex &operator=(LineIndex &&) noexcept;
  ~LineIndex();
  // The text that follows; what came before ends at a block's boundary.
  void Add(std::string_view text);
  // The index of the text that follows, which must start at a block's boundary.
  void Append(LineIndex next);
  // Room for the index of this many bytes of text with lines of 16 bytes or more, so that a
  // large index is not copied as it grows; the pages that it leaves unused take no memory.
  void Reserve(std::size_t bytes);

  std::size_t Size() const { return size_; }
  // The line and column (in bytes) of the byte at offset; an offset past the end counts as the
  // end.
  TPlace PlaceOf(std::size_t offset) const;

private:
  // An index appended whole, as a reader's slice comes: no copy on the thread that joins them.
  struct Part;
  std::size_t Ends() const;     // the line ends in all
  std::size_t LastLine() const; // where the last line begins

  std::size_t size_ = 0;
  std::vector<std::uint16_t> ends_;      // every '\n', as its place in its block
  std::vector<std::size_t> endsBefore_;  // per block: the line ends before it
  std::vector<std::size_t> lineAtBlock_; // per block: where the line that runs into it began
  std::size_t lastLine_ = 0;             // where the text's last line begins
  std::size_t ownSize_ = 0;              // the bytes of the blocks above; the parts follow
  std::vector<Part> parts_;
};

} // namespace ks
