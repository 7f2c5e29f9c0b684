// A map's bytes followed by the room for the tree that the XML parser builds over them: one
// arena of address space, backed by memory only where written (in huge pages where the system
// has them) and given back in one piece, so that the tree is never taken apart node by node.
#pragma once

#include "line_index.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ks {

// How much room a parser's tree may take: the sizes to try, in bytes of tree per byte of
// text, largest first; a system that grants address space only as far as memory can back it
// may refuse the first.
using TreeRoom = std::span<const std::size_t>;

// The text begins on a huge page's boundary; a map file is read in slices of whole huge pages.
inline constexpr std::size_t HugePage = std::size_t(2) << 20;

class MapBuffer {
public:
  // A map held in memory: it is kept as it is beside its copy in the arena.
  MapBuffer(std::string &&text, TreeRoom treeRoom, KeptLines kept = KeptLines::Every);
  MapBuffer(std::string_view text, TreeRoom treeRoom, KeptLines kept = KeptLines::Every);
  MapBuffer(MapBuffer &&other) noexcept;
  MapBuffer &operator=(MapBuffer &&) = delete;
  ~MapBuffer();

  char *Text() const { return text_; }
  std::size_t TextSize() const { return textSize_; }
  // The line and column of a byte of the text as it was read, before the parser wrote into it
  // (with KeptLines::Overwritable, only as pugixml parsing in place writes).
  TPlace PlaceOf(std::size_t offset) const { return lines_.PlaceOf(offset, text_); }

  // Backs about `bytes` of the room after the text with memory, on helper threads while the
  // parser runs, so that the parser seldom waits for the system to supply a page.
  void PrefaultTree(std::size_t bytes);
  void StopPrefaulting();
  // Blocks for the parser, from the room after the text; null once the room is used up.
  void *Allocate(std::size_t size);
  bool Holds(const void *block) const;
  // The process ends soon after the buffer goes: its memory may be left to the system then.
  void LeaveToProcessEnd(bool leave) { leftToProcessEnd_ = leave; }

private:
  friend MapBuffer ReadMapFile(const std::string &path, TreeRoom treeRoom,
                               KeptLines kept); // map_file.h
  MapBuffer(std::size_t textCapacity, TreeRoom treeRoom,
            KeptLines kept); // std::bad_alloc when refused
  bool Commit(std::size_t end);
  void TakePages(std::size_t end);
  std::size_t Room() const;
  struct Prefaulters;

  char *arena_ = nullptr;
  std::size_t arenaSize_ = 0;
  char *text_ = nullptr; // the arena's first huge page boundary
  std::size_t textSize_ = 0;
  std::size_t used_ = 0;      // bytes taken from text_ on, the text's included
  std::size_t committed_ = 0; // bytes from text_ on that the system has committed
  LineIndex lines_;
  std::unique_ptr<Prefaulters> prefaulters_;
  bool leftToProcessEnd_ = false;
};

} // namespace ks
