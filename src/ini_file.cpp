/*
 * Parses the whole settings text once, in the constructor, into lists of entries and stray lines,
 * from which lookups are answered. The constructor settles the encoding first, then cuts the text
 * line by line, carrying the current section along. Find scans the entries in order, and
 * ReadString and ReadRaw add the fallback.
 */
#include "ini_file.h"

#include "text.h"
#include "utf.h"

#include <algorithm>

namespace ks {

// Notepad saves "Unicode" as UTF-16 with a byte-order mark; such a file reads as UTF-8.
IniFile::IniFile(std::string_view bytes) {
  // Declared outside the if because bytes and text go on viewing it until the last line is parsed.
  std::string decoded;
  if (HasUtf16Mark(bytes)) {
    decoded = Utf16ToUtf8(bytes);
    bytes = decoded;
    utf8_ = true;
  }
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
    utf8_ = true;
  }
  if (!utf8_)
    utf8_ = std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; }) && IsUtf8(text);
  std::string section;
  for (std::size_t lineNo = 1; !text.empty(); ++lineNo) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Taken before trimming, so that the column counts the indent in bytes: "  Box = All" gives
    // column 3.
    const char *const lineStart = line.data();
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    line = TrimControl(line);
    if (line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos)
        section = std::string(TrimControl(line.substr(1, close - 1)));
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key a and value b=c.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      strays_.push_back({section, std::string(line), lineNo,
                         static_cast<std::size_t>(line.data() - lineStart) + 1});
      continue;
    }
    const std::string_view raw = TrimControl(line.substr(equals + 1));
    std::string_view value = raw;
    // The length check keeps a lone quote from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    entries_.push_back({section, std::string(TrimControl(line.substr(0, equals))),
                        std::string(value), std::string(raw), lineNo,
                        static_cast<std::size_t>(line.data() - lineStart) + 1});
  }
}

// The result points into entries_, so it must not outlive this object.
const IniFile::Entry *IniFile::Find(std::string_view section, std::string_view key) const {
  for (const Entry &entry : entries_)
    if (SameIgnoringCase(entry.Section, section) && SameIgnoringCase(entry.Key, key))
      return &entry;
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  // A key present with an empty value yields empty text, not the fallback.
  const Entry *entry = Find(section, key);
  return entry ? entry->Value : std::string(fallback);
}

std::string IniFile::ReadRaw(std::string_view section, std::string_view key,
                             std::string_view fallback) const {
  const Entry *entry = Find(section, key);
  return entry ? entry->Raw : std::string(fallback);
}

} // namespace ks
