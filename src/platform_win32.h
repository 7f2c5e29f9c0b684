// The helpers that the Windows platform sources share, in platform_win32.cpp but for the split
// of the command line (platform_console_win32.cpp); some are apart so that their tests can reach
// them.
#pragma once

#include "platform.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ks {

// UTF-8 and UTF-16 both ways; false for a malformed input, which is never patched into a
// look-alike that could name another file.
bool WideFromUtf8(std::string_view utf8, std::wstring &wide);
bool Utf8FromWide(std::wstring_view wide, std::string &utf8);

// A full path in the form that passes the limit of 260 characters: "\\?\C:\..." or
// "\\?\UNC\server\share\...".
std::wstring LongPath(std::wstring_view full);

// The arguments after the program's name, split by the rules of CommandLineToArgvW (SHELL32),
// whose import alone would cost every start some milliseconds under Wine.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

std::string FromWide(std::wstring_view wide, UINT codePage, DWORD flags, const char *fallback);
bool ToWide(std::string_view text, UINT codePage, DWORD flags, std::wstring &wide);

// A path that the file calls take whole: "\\?\" before a full path lifts the limit of 260
// characters, and the system no longer changes the name (it was made full first).
bool FilePath(const std::string &path, std::wstring &wide);

inline HANDLE Handle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

// ReadFile and WriteFile take a 32-bit count.
inline DWORD Chunk(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

// The system's calls that fill a buffer and return the length they need when it is too small.
template <typename Char, typename Fill> std::basic_string<Char> Filled(Fill fill) {
  std::basic_string<Char> text(MAX_PATH, Char());
  for (;;) {
    const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0)
      return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    if (text.size() > 65536)
      return {};
    text.resize(std::max<std::size_t>(length, text.size() * 2));
  }
}

} // namespace ks
