// Memory for a map and its tree on Linux and other POSIX systems, and the byte search over it.
#include "platform.h"

#include <cstring>

#include <sys/mman.h>

// Older C libraries lack the name; kernels before 5.14 refuse the request.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace ks {

// --- memory for a map and its tree

// Backed by memory only where written.
char *ReserveArena(std::size_t size) {
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<char *>(block);
}

// munmap costs a few milliseconds, and the memory goes back before the last stages.
void ReleaseArena(char *arena, std::size_t size, bool) {
  munmap(arena, size);
}

// Pages come on first write.
bool CommitArena(char *, std::size_t) {
  return true;
}

void PreferHugePages(char *at, std::size_t size, bool huge) {
  madvise(at, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

// A system that cannot back pages ahead (before Linux 5.14) leaves them to the parser.
bool Prefault(char *at, std::size_t size) {
  return madvise(at, size, MADV_POPULATE_WRITE) == 0;
}

// pread takes each page's fault once.
void PrepareForRead(char *, std::size_t) {}

const char *FindByte(const char *from, std::size_t size, char byte) {
  return static_cast<const char *>(std::memchr(from, byte, size));
}

void FindEveryByte(std::string_view piece, char byte, std::vector<std::uint16_t> &places) {
  const char *const end = piece.data() + piece.size();
  for (const char *next = piece.data();
       (next = FindByte(next, static_cast<std::size_t>(end - next), byte)); ++next)
    places.push_back(static_cast<std::uint16_t>(next - piece.data()));
}
} // namespace ks
