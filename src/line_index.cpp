#include "line_index.h"

#include "platform.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ks {

namespace {

// pugixml parsing in place ends a name by writing a NUL over the byte after it, which may be a
// line end; a byte that ends no name cannot come before such a line end.
bool EndsAName(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
         c == '_' || c == ':' || c == '-' || c == '.';
}

} // namespace

LineIndex::LineIndex(KeptLines kept) : kept_(kept) {}
LineIndex::LineIndex(std::string_view text, KeptLines kept) : kept_(kept) {
  Add(text);
}

// Besides the NULs after names, pugixml writes over the text where it turns a character
// reference into its character: from the first '&' of a value on, it moves the bytes of the
// value and may make a line end of "&#10;". Every block from the first '&' on is kept.
void LineIndex::Add(std::string_view text) {
  for (std::size_t from = 0; from < text.size(); from += BlockSize) {
    const std::string_view bytes = text.substr(from, BlockSize);
    Block block{endsCount_, lastLine_, NotKept, 0};
    if (kept_ == KeptLines::Overwritable && !escapes_)
      escapes_ = FindByte(bytes.data(), bytes.size(), '&') != nullptr;
    Keep(block, bytes);
    if (kept_ == KeptLines::Overwritable && !escapes_) {
      // The block's line ends stay kept only where pugixml may write over one.
      bool overwritable = false;
      for (std::size_t i = block.First; i < ends_.size(); ++i)
        overwritable |=
            ends_[i] == 0 ? !hasLast_ || EndsAName(last_) : EndsAName(bytes[ends_[i] - 1]);
      if (!overwritable) {
        ends_.resize(block.First);
        block.First = NotKept;
      }
    }
    endsCount_ += block.Ends;
    blocks_.push_back(block);
    size_ += bytes.size();
    last_ = bytes.back();
    hasLast_ = true;
  }
}

void LineIndex::Keep(Block &block, std::string_view bytes) {
  block.First = ends_.size();
  FindEveryByte(bytes, '\n', ends_);
  block.Ends = ends_.size() - block.First;
  if (block.Ends > 0)
    lastLine_ = size_ + ends_.back() + 1;
}

// The blocks not kept, kept now from the text as read.
void LineIndex::KeepEvery(std::string_view text) {
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].First == NotKept)
      Keep(blocks_[i], text.substr(i * BlockSize, BlockSize));
}

void LineIndex::Append(LineIndex next, std::string_view nextText) {
  if (next.size_ == 0)
    return;
  if (size_ == 0) {
    *this = std::move(next);
    return;
  }
  if (escapes_)
    next.KeepEvery(nextText);
  const std::size_t start = size_;
  const std::size_t firstEnd = ends_.size();
  ends_.insert(ends_.end(), next.ends_.begin(), next.ends_.end());
  for (Block block : next.blocks_) {
    block.EndsBefore += endsCount_;
    block.LineStart = block.LineStart == Before ? lastLine_ : start + block.LineStart;
    if (block.First != NotKept)
      block.First += firstEnd;
    blocks_.push_back(block);
  }
  endsCount_ += next.endsCount_;
  if (next.lastLine_ != Before)
    lastLine_ = start + next.lastLine_;
  size_ += next.size_;
  escapes_ |= next.escapes_;
  last_ = next.last_;
  hasLast_ = true;
}

void LineIndex::Reserve(std::size_t bytes) {
  if (kept_ == KeptLines::Every)
    ends_.reserve(bytes / 16);
  blocks_.reserve(bytes / BlockSize + 1);
}

TPlace LineIndex::PlaceOf(std::size_t offset, const char *text) const {
  offset = std::min(offset, size_);
  const auto begun = [](std::size_t lineStart) { return lineStart == Before ? 0 : lineStart; };
  const std::size_t b = offset / BlockSize;
  if (b >= blocks_.size())
    return {endsCount_ + 1, offset - begun(lastLine_) + 1};
  const Block &block = blocks_[b];
  const std::size_t from = b * BlockSize;
  std::size_t ends = 0;
  std::size_t lineStart = block.LineStart;
  if (block.First != NotKept) {
    const auto first = ends_.begin() + static_cast<std::ptrdiff_t>(block.First);
    const auto last = first + static_cast<std::ptrdiff_t>(block.Ends);
    const auto after = std::lower_bound(first, last, static_cast<std::uint16_t>(offset - from));
    ends = static_cast<std::size_t>(after - first);
    if (ends > 0)
      lineStart = from + *(after - 1) + 1;
  } else {
    // pugixml ends the text with a NUL over its last byte.
    const char *const end = text + std::min(offset, size_ - 1);
    for (const char *at = text + from;
         (at = FindByte(at, static_cast<std::size_t>(end - at), '\n')); ++at) {
      ++ends;
      lineStart = static_cast<std::size_t>(at - text) + 1;
    }
    if (offset == size_ && last_ == '\n') {
      ++ends;
      lineStart = size_;
    }
  }
  return {block.EndsBefore + ends + 1, offset - begun(lineStart) + 1};
}

} // namespace ks
