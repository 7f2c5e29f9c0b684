#include "map_buffer.h"

#include "platform.h"
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ks {

namespace {

std::size_t UpToHugePage(std::size_t size) {
  return (size + HugePage - 1) & ~(HugePage - 1);
}

} // namespace

// The huge pages that the helpers may back, counted from text_. A page goes to one thread at a
// time: the parser takes each before it writes there, and waits for a helper that is backing
// it (on Windows the helpers write the pages); a page that the parser took is left to it.
struct MapBuffer::Prefaulters {
  enum Page : unsigned char { Free, Backing, Backed, Taken };
  std::size_t first = 0, end = 0;
  std::unique_ptr<std::atomic<unsigned char>[]> pages; // from first to end
  std::atomic<std::size_t> next{0};                    // the next page for a helper
  std::size_t taken = 0;                               // the parser's pages end here
  std::atomic<bool> stop{false};
  std::mutex mutex; // for a parser that waits for a page
  std::condition_variable backed;
  std::vector<std::thread> threads;

  std::atomic<unsigned char> &State(std::size_t page) { return pages[page - first]; }
};

MapBuffer::MapBuffer(std::size_t textCapacity, TreeRoom treeRoom, KeptLines kept) : lines_(kept) {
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

MapBuffer::MapBuffer(std::string &&text, TreeRoom treeRoom, KeptLines kept)
    : MapBuffer(text.size(), treeRoom, kept) {
  if (!Commit(text.size()))
    throw std::bad_alloc();
  std::memcpy(text_, text.data(), text.size());
  textSize_ = used_ = text.size();
  lines_.Add(text);
}

MapBuffer::MapBuffer(std::string_view text, TreeRoom treeRoom, KeptLines kept)
    : MapBuffer(std::string(text), treeRoom, kept) {}

MapBuffer::MapBuffer(MapBuffer &&other) noexcept
    : arena_(std::exchange(other.arena_, nullptr)), arenaSize_(std::exchange(other.arenaSize_, 0)),
      text_(std::exchange(other.text_, nullptr)), textSize_(std::exchange(other.textSize_, 0)),
      used_(std::exchange(other.used_, 0)), committed_(std::exchange(other.committed_, 0)),
      lines_(std::move(other.lines_)), prefaulters_(std::move(other.prefaulters_)),
      leftToProcessEnd_(other.leftToProcessEnd_) {}

MapBuffer::~MapBuffer() {
  StopPrefaulting();
  if (arena_)
    ReleaseArena(arena_, arenaSize_, leftToProcessEnd_);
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
  const unsigned count = HelperThreads(textSize_, MemoryThreads);
  if (count < 2)
    return;
  prefaulters_ = std::make_unique<Prefaulters>();
  Prefaulters &p = *prefaulters_;
  // The page that holds the end of the text is already backed. The helpers begin a page
  // further on: the parser would wait for the first page, and spend processor time waiting.
  p.first = p.taken = UpToHugePage(used_) / HugePage;
  p.end = std::max(p.first, end / HugePage);
  p.next = std::min(p.end, p.first + 1);
  p.pages = std::make_unique<std::atomic<unsigned char>[]>(p.end - p.first);
  char *const text = text_;
  const auto prefault = [&p, text] {
    for (;;) {
      const std::size_t page = p.next.fetch_add(1);
      if (page >= p.end || p.stop)
        return;
      unsigned char free = Prefaulters::Free;
      if (!p.State(page).compare_exchange_strong(free, Prefaulters::Backing,
                                                 std::memory_order_acquire))
        continue;
      const bool backed = Prefault(text + page * HugePage, HugePage);
      {
        const std::lock_guard<std::mutex> lock(p.mutex); // the parser cannot miss the call
        p.State(page).store(Prefaulters::Backed, std::memory_order_release);
      }
      p.backed.notify_all();
      if (!backed)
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

// The parser's own pages from the last it took up to the one that holds end.
void MapBuffer::TakePages(std::size_t end) {
  Prefaulters &p = *prefaulters_;
  const std::size_t last = std::min(p.end, UpToHugePage(end) / HugePage);
  for (; p.taken < last; ++p.taken) {
    std::atomic<unsigned char> &state = p.State(p.taken);
    unsigned char seen = Prefaulters::Free;
    if (state.compare_exchange_strong(seen, Prefaulters::Taken, std::memory_order_acquire) ||
        seen == Prefaulters::Backed)
      continue;
    // Asleep while a helper backs the page: the processor is the helpers' meanwhile.
    std::unique_lock<std::mutex> lock(p.mutex);
    p.backed.wait(lock,
                  [&] { return state.load(std::memory_order_acquire) == Prefaulters::Backed; });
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
  if (at > room || size > room - at)
    return nullptr;
  if (prefaulters_)
    TakePages(at + size);
  if (!Commit(at + size))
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

} // namespace ks
