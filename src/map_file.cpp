#include "map_file.h"

#include "errors.h"
#include "file_io.h"
#include "platform.h"
#include "threads.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace ks {

namespace {

// A multiple of the line index's block.
constexpr std::size_t IndexPiece = std::size_t(1) << 20;

} // namespace

// The map as it was when opened, in slices on several threads when it is large: each thread
// gets its pages from the system while the others copy, and indexes the lines of its slice
// before the parser writes over them.
MapBuffer ReadMapFile(const std::string &path, TreeRoom treeRoom, KeptLines kept) {
  const InputFile file(path);
  const auto size = static_cast<std::size_t>(file.Size());
  MapBuffer map(size, treeRoom, kept);
  if (!map.Commit(size))
    throw std::bad_alloc();
  // Whole huge pages, as many for each reader, and no reader without any: a 10 MB map's five
  // pages go to three readers, two, two and one, as a fourth would not end the reading sooner.
  const std::size_t pages = (size + HugePage - 1) / HugePage;
  const unsigned most = HelperThreads(size, MemoryThreads);
  const std::size_t perSlice = std::max<std::size_t>(1, (pages + most - 1) / most);
  const auto count =
      static_cast<unsigned>(std::max<std::size_t>(1, (pages + perSlice - 1) / perSlice));
  const auto sliceStart = [&](unsigned i) { return std::min(size, i * perSlice * HugePage); };
  struct Slice {
    SysError error = 0;
    std::size_t got = 0;
    LineIndex lines;
    bool outOfMemory = false;
  };
  std::vector<Slice> slices(count, Slice{0, 0, LineIndex(kept), false});
  const auto readSlice = [&](unsigned i) {
    const std::size_t from = sliceStart(i), end = sliceStart(i + 1);
    Slice &s = slices[i];
    // The first slice's index takes the others' on.
    s.lines.Reserve(i == 0 ? size : end - from);
    // In pieces, so that each is indexed while it is still in the cache.
    for (std::size_t at = from; at < end && s.error == 0 && !s.outOfMemory;) {
      const std::size_t want = std::min(end - at, IndexPiece);
      std::size_t got = 0;
      PrepareForRead(map.text_ + at, want);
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
    map.lines_.Append(std::move(slices[i].lines), {map.text_ + sliceStart(i), slices[i].got});
    done += slices[i].got;
    if (slices[i].got < sliceStart(i + 1) - sliceStart(i))
      break;
  }
  map.textSize_ = map.used_ = done;
  return map;
}

} // namespace ks
