#include "map_buffer.h"

#include "errors.h"
#include "file_io.h"
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ks {

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;

// A fresh page costs the system far more than the parser spends on its bytes, and the cost
// shrinks with every processor that shares it; below this size it is not worth a thread.
constexpr std::size_t HelpFrom = std::size_t(8) << 20;

// More threads to read the map and back its pages gained nothing in measurements: they
// contend for the same memory.
constexpr unsigned PrefaultThreads = 4;

// A multiple of the line index's block.
constexpr std::size_t IndexPiece = std::size_t(1) << 20;

std::size_t UpToHugePage(std::size_t size) {
  return (size + HugePage - 1) & ~(HugePage - 1);
}

} // namespace

unsigned HelperThreads(std::size_t mapBytes, unsigned most) {
  return mapBytes < HelpFrom ? 1 : std::clamp(UsableProcessors(), 1u, most);
}

struct MapBuffer::Prefaulters {
  std::atomic<std::size_t> next{0}; // the next huge page to back, as an offset from text_
  std::size_t end = 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

MapBuffer::MapBuffer(std::size_t textCapacity, TreeRoom treeRoom) {
  for (const std::size_t perByte : treeRoom) {
    if (textCapacity > std::numeric_limits<std::size_t>::max() / 64)
      break;
    const std::size_t size = textCapacity * (perByte + 1) + (std::size_t(1) << 20) + HugePage;
    char *arena = ReserveArena(size);
    if (!arena)
      continue;
    arena_ = arena;
    arenaSize_ = size;
    // Huge pages begin on their own boundaries; a system without them keeps small pages.
    text_ = reinterpret_cast<char *>(UpToHugePage(reinterpret_cast<std::uintptr_t>(arena_)));
    PreferHugePages(text_, Room(), true);
    return;
  }
  throw std::bad_alloc();
}

MapBuffer::MapBuffer(std::string &&text, TreeRoom treeRoom) : MapBuffer(text.size(), treeRoom) {
  if (!Commit(text.size()))
    throw std::bad_alloc();
  std::memcpy(text_, text.data(), text.size());
  textSize_ = used_ = text.size();
  lines_ = LineIndex(text);
}

MapBuffer::MapBuffer(std::string_view text, TreeRoom treeRoom)
    : MapBuffer(std::string(text), treeRoom) {}

MapBuffer::MapBuffer(MapBuffer &&other) noexcept
    : arena_(std::exchange(other.arena_, nullptr)), arenaSize_(std::exchange(other.arenaSize_, 0)),
      text_(std::exchange(other.text_, nullptr)), textSize_(std::exchange(other.textSize_, 0)),
      used_(std::exchange(other.used_, 0)), committed_(std::exchange(other.committed_, 0)),
      lines_(std::move(other.lines_)), prefaulters_(std::move(other.prefaulters_)) {}

MapBuffer::~MapBuffer() {
  StopPrefaulting();
  if (arena_)
    ReleaseArena(arena_, arenaSize_);
}

std::size_t MapBuffer::Room() const {
  return arenaSize_ - static_cast<std::size_t>(text_ - arena_);
}

void MapBuffer::PrefaultTree(std::size_t bytes) {
  if (prefaulters_)
    return;
  const std::size_t room = Room();
  const std::size_t end = std::min(room, used_ + bytes) & ~(HugePage - 1);
  // Small pages past the estimate: the tree's last huge page would count whole in the
  // process's memory however little of it the tree uses.
  PreferHugePages(text_ + end, room - end, false);
  const unsigned count = HelperThreads(textSize_, PrefaultThreads);
  if (count < 2)
    return;
  prefaulters_ = std::make_unique<Prefaulters>();
  Prefaulters &p = *prefaulters_;
  // The page that holds the end of the text is already backed.
  p.next = UpToHugePage(used_);
  p.end = end;
  char *const text = text_;
  const auto prefault = [&p, text] {
    for (;;) {
      const std::size_t at = p.next.fetch_add(HugePage);
      if (at >= p.end || p.stop || !Prefault(text + at, HugePage))
        return;
    }
  };
  // The pages come sooner with helpers, but they are no condition for the parse.
  try {
    for (unsigned i = 1; i < count; ++i)
      p.threads.emplace_back(prefault);
  } catch (const std::system_error &) {
  }
}

void MapBuffer::StopPrefaulting() {
  if (!prefaulters_)
    return;
  prefaulters_->stop = true;
  for (std::thread &thread : prefaulters_->threads)
    thread.join();
  prefaulters_.reset();
}

void *MapBuffer::Allocate(std::size_t size) {
  const std::size_t at = (used_ + 15) & ~std::size_t(15);
  const std::size_t room = Room();
  if (at > room || size > room - at || !Commit(at + size))
    return nullptr;
  used_ = at + size;
  return text_ + at;
}

// Where the system commits memory before it is written, the room is committed a huge page at a
// time as it is used.
bool MapBuffer::Commit(std::size_t end) {
  if (end <= committed_)
    return true;
  const std::size_t to = std::min(Room(), UpToHugePage(end));
  if (!CommitArena(text_ + committed_, to - committed_))
    return false;
  committed_ = to;
  return true;
}

bool MapBuffer::Holds(const void *block) const {
  const char *at = static_cast<const char *>(block);
  return arena_ && at >= arena_ && at < arena_ + arenaSize_;
}

// The map as it was when opened, in slices on several threads when it is large: each thread
// gets its pages from the system while the others copy, and indexes the lines of its slice
// before the parser writes over them.
MapBuffer ReadMapFile(const std::string &path, TreeRoom treeRoom) {
  const InputFile file(path);
  const auto size = static_cast<std::size_t>(file.Size());
  MapBuffer map(size, treeRoom);
  if (!map.Commit(size))
    throw std::bad_alloc();
  const unsigned count = HelperThreads(size, PrefaultThreads);
  const std::size_t slice = (size / count + HugePage) & ~(HugePage - 1);
  struct Slice {
    SysError error = 0;
    std::size_t got = 0;
    LineIndex lines;
    bool outOfMemory = false;
  };
  std::vector<Slice> slices(count);
  const auto readSlice = [&](unsigned i) {
    const std::size_t from = std::min(size, i * slice);
    const std::size_t end = from + std::min(size - from, slice);
    Slice &s = slices[i];
    // In pieces, so that each is indexed while it is still in the cache.
    for (std::size_t at = from; at < end && s.error == 0 && !s.outOfMemory;) {
      const std::size_t want = std::min(end - at, IndexPiece);
      std::size_t got = 0;
      s.error = file.Fill(map.text_ + at, want, at, got);
      try {
        s.lines.Add({map.text_ + at, got});
      } catch (const std::bad_alloc &) {
        s.outOfMemory = true;
      }
      s.got += got;
      at += got;
      if (got < want)
        break;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) {
    try {
      threads.emplace_back(readSlice, i);
    } catch (const std::system_error &) {
      readSlice(i); // no thread to spare: the slice is read here
    }
  }
  readSlice(0);
  for (std::thread &thread : threads)
    thread.join();
  // A file that shrank meanwhile ends at its first short slice.
  std::size_t done = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (slices[i].error != 0)
      throw FileError("EReadError", "read", path, slices[i].error);
    if (slices[i].outOfMemory)
      throw std::bad_alloc();
    map.lines_.Append(std::move(slices[i].lines));
    done += slices[i].got;
    if (slices[i].got < std::min(size - std::min(size, i * slice), slice))
      break;
  }
  map.textSize_ = map.used_ = done;
  return map;
}

} // namespace ks
