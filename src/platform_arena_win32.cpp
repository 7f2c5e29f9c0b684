// Memory for a map and its tree on Windows, and the byte search over it.
#include "platform.h"
#include "platform_win32.h"

#include <cstdint>

#include <emmintrin.h>

namespace ks {

// --- memory for a map and its tree

// Address space only; CommitArena commits the parts that are written.
char *ReserveArena(std::size_t size) {
  return static_cast<char *>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
}

// Under Wine, VirtualFree of a large tree's arena takes tens of milliseconds.
void ReleaseArena(char *arena, std::size_t, bool processEnds) {
  if (!processEnds)
    VirtualFree(arena, 0, MEM_RELEASE);
}

bool CommitArena(char *at, std::size_t size) {
  return size == 0 || VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void PreferHugePages(char *, std::size_t, bool) {}

namespace {

// A fresh page reads as zeros: a zero written into each gives it its memory.
void Touch(char *at, std::size_t size) {
  volatile char *const pages = at;
  for (std::size_t page = 0; page < size; page += 4096)
    pages[page] = 0;
}

} // namespace

bool Prefault(char *at, std::size_t size) {
  if (!CommitArena(at, size))
    return false;
  Touch(at, size);
  return true;
}

// Wine's ReadFile first writes one byte into each page of the buffer, so a fresh page would
// fault twice, and with several readers each fault would stop the other processors too.
void PrepareForRead(char *at, std::size_t size) {
  Touch(at, size);
}

// msvcrt's memchr takes three times as long as this plain loop over 64 bytes at a time.
const char *FindByte(const char *from, std::size_t size, char byte) {
  const char *const end = from + size;
  for (; from < end && (reinterpret_cast<std::uintptr_t>(from) & 15) != 0; ++from)
    if (*from == byte)
      return from;
  const __m128i wanted = _mm_set1_epi8(byte);
  const auto match = [&](const char *block) {
    return _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(block)), wanted);
  };
  for (; end - from >= 64; from += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(match(from), match(from + 16)),
                                     _mm_or_si128(match(from + 32), match(from + 48)));
    if (_mm_movemask_epi8(any) != 0)
      break;
  }
  for (; end - from >= 16; from += 16)
    if (const int found = _mm_movemask_epi8(match(from)); found != 0)
      return from + __builtin_ctz(static_cast<unsigned>(found));
  for (; from < end; ++from)
    if (*from == byte)
      return from;
  return nullptr;
}

// A map's lines are some 60 bytes long: one pass over the piece, 64 bytes at a time, takes a
// quarter of the time of a search for each line end.
void FindEveryByte(std::string_view piece, char byte, std::vector<std::uint16_t> &places) {
  const __m128i wanted = _mm_set1_epi8(byte);
  const auto mask = [&](std::size_t from) {
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i *>(piece.data() + from));
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, wanted))));
  };
  std::size_t at = 0;
  for (; piece.size() - at >= 64; at += 64)
    for (std::uint64_t found =
             mask(at) | mask(at + 16) << 16 | mask(at + 32) << 32 | mask(at + 48) << 48;
         found != 0; found &= found - 1)
      places.push_back(
          static_cast<std::uint16_t>(at + static_cast<unsigned>(__builtin_ctzll(found))));
  for (; at < piece.size(); ++at)
    if (piece[at] == byte)
      places.push_back(static_cast<std::uint16_t>(at));
}

} // namespace ks
