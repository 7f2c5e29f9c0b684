// The helpers that the Windows platform sources share: text in code pages and paths.
#include "platform_win32.h"

namespace ks {

// The first call only measures and the second one fills the text. A failed conversion gives an
// empty string, which a caller can tell from a real result only because it knows that its input
// was not empty.
std::string FromWide(std::wstring_view wide, UINT codePage, DWORD flags, const char *fallback) {
  if (wide.empty())
    return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  if (length > 0)
    WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, fallback, nullptr);
  return text;
}

// Empty text succeeds at once, since MultiByteToWideChar refuses a length of zero. When measuring
// fails, wide is left empty and the result is false.
bool ToWide(std::string_view text, UINT codePage, DWORD flags, std::wstring &wide) {
  wide.clear();
  if (text.empty())
    return true;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length == 0)
    return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) == length;
}

// An empty path is refused. One that starts with "\\?\" is taken as it stands, since making it
// full could change a name that the caller spelled out.
bool FilePath(const std::string &path, std::wstring &wide) {
  std::wstring given;
  if (path.empty() || !WideFromUtf8(path, given))
    return false;
  if (given.starts_with(L"\\\\?\\")) {
    wide = given;
    return true;
  }
  const std::wstring full = Filled<wchar_t>([&](wchar_t *into, DWORD size) {
    return GetFullPathNameW(given.c_str(), size, into, nullptr);
  });
  if (full.empty())
    return false;
  wide = LongPath(full);
  return true;
}

bool WideFromUtf8(std::string_view utf8, std::wstring &wide) {
  return ToWide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, wide);
}

bool Utf8FromWide(std::wstring_view wide, std::string &utf8) {
  utf8 = FromWide(wide, CP_UTF8, WC_ERR_INVALID_CHARS, nullptr);
  // FromWide reports a failure only as empty text, so empty output counts as success only for
  // empty input.
  return wide.empty() || !utf8.empty();
}

// A device ("\\.\COM1") and a path that is long already stay as they are.
std::wstring LongPath(std::wstring_view full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
    return std::wstring(full);
  // A share loses its two leading backslashes: "\\server\share" becomes "\\?\UNC\server\share".
  if (full.starts_with(L"\\\\"))
    return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  return L"\\\\?\\" + std::wstring(full);
}

} // namespace ks
