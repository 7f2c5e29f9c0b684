#include "line_index.h"

#include "platform.h"

#include <algorithm>
#include <utility>

namespace ks {

void LineIndex::Add(std::string_view text) {
  const std::size_t start = size_;
  size_ += text.size();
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
  const std::size_t before = ends_.size();
  for (std::size_t b = 0; b < next.endsBefore_.size(); ++b) {
    endsBefore_.push_back(before + next.endsBefore_[b]);
    lineAtBlock_.push_back(next.endsBefore_[b] == 0 ? lastLine_ : size_ + next.lineAtBlock_[b]);
  }
  ends_.insert(ends_.end(), next.ends_.begin(), next.ends_.end());
  if (!next.ends_.empty())
    lastLine_ = size_ + next.lastLine_;
  size_ += next.size_;
}

void LineIndex::Reserve(std::size_t bytes) {
  ends_.reserve(bytes / 16);
  endsBefore_.reserve(bytes / BlockSize + 1);
  lineAtBlock_.reserve(bytes / BlockSize + 1);
}

TPlace LineIndex::PlaceOf(std::size_t offset) const {
  offset = std::min(offset, size_);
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
