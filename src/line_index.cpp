#include "line_index.h"

#include "platform.h"

#include <algorithm>
#include <utility>

namespace ks {

struct LineIndex::Part {
  std::size_t Start = 0;      // its first byte in the text
  std::size_t EndsBefore = 0; // the line ends before it
  std::size_t LineBefore = 0; // where the line that runs into it began
  LineIndex Index;
};

LineIndex::LineIndex() = default;
LineIndex::LineIndex(std::string_view text) {
  Add(text);
}
LineIndex::LineIndex(LineIndex &&) noexcept = default;
LineIndex &LineIndex::operator=(LineIndex &&) noexcept = default;
LineIndex::~LineIndex() = default;

void LineIndex::Add(std::string_view text) {
  if (!parts_.empty()) {
    parts_.back().Index.Add(text);
    size_ += text.size();
    return;
  }
  const std::size_t start = size_;
  size_ += text.size();
  ownSize_ = size_;
  for (std::size_t from = 0; from < text.size(); from += BlockSize) {
    const std::size_t first = ends_.size();
    endsBefore_.push_back(first);
    lineAtBlock_.push_back(lastLine_);
    const char *const block = text.data() + from;
    const char *const end = block + std::min(BlockSize, text.size() - from);
    for (const char *at = block; (at = FindByte(at, static_cast<std::size_t>(end - at), '\n'));
         ++at)
      ends_.push_back(static_cast<std::uint16_t>(at - block));
    if (ends_.size() > first)
      lastLine_ = start + from + ends_.back() + 1;
  }
}

void LineIndex::Append(LineIndex next) {
  if (size_ == 0) {
    *this = std::move(next);
    return;
  }
  if (next.size_ == 0)
    return;
  const std::size_t start = size_;
  size_ += next.size_;
  parts_.push_back({start, Ends(), LastLine(), std::move(next)});
}

std::size_t LineIndex::Ends() const {
  std::size_t ends = ends_.size();
  for (const Part &part : parts_)
    ends += part.Index.Ends();
  return ends;
}

std::size_t LineIndex::LastLine() const {
  for (auto part = parts_.rbegin(); part != parts_.rend(); ++part)
    if (part->Index.Ends() > 0)
      return part->Start + part->Index.LastLine();
  return lastLine_;
}

void LineIndex::Reserve(std::size_t bytes) {
  ends_.reserve(bytes / 16);
  endsBefore_.reserve(bytes / BlockSize + 1);
  lineAtBlock_.reserve(bytes / BlockSize + 1);
}

TPlace LineIndex::PlaceOf(std::size_t offset) const {
  offset = std::min(offset, size_);
  for (auto part = parts_.rbegin(); part != parts_.rend(); ++part)
    if (offset >= part->Start) {
      const TPlace within = part->Index.PlaceOf(offset - part->Start);
      return {part->EndsBefore + within.Line,
              within.Line > 1 ? within.Column : offset - part->LineBefore + 1};
    }
  const std::size_t block = offset / BlockSize;
  if (block >= endsBefore_.size())
    return {ends_.size() + 1, offset - lastLine_ + 1};
  const auto first = ends_.begin() + static_cast<std::ptrdiff_t>(endsBefore_[block]);
  const auto last = block + 1 < endsBefore_.size()
                        ? ends_.begin() + static_cast<std::ptrdiff_t>(endsBefore_[block + 1])
                        : ends_.end();
  const auto within = static_cast<std::uint16_t>(offset - block * BlockSize);
  const auto after = std::lower_bound(first, last, within);
  const std::size_t lineStart =
      after == first ? lineAtBlock_[block] : block * BlockSize + *(after - 1) + 1;
  return {static_cast<std::size_t>(after - ends_.begin()) + 1, offset - lineStart + 1};
}

} // namespace ks
