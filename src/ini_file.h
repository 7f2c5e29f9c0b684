// A settings file in the usual form: [sections] of key = value lines, ';' and '#' comments;
// UTF-8, or UTF-16 with a byte-order mark, which is read as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

class IniFile {
public:
  explicit IniFile(std::string_view bytes);
  // Sections of the same name count as one: the first entry in file order whose section and
  // key match wins. Names ignore case.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The value as written, outer quotes included; ReadString drops one matching pair of them.
  std::string ReadRaw(std::string_view section, std::string_view key,
                      std::string_view fallback) const;
  // Whether the values are UTF-8: the file has a byte-order mark, or it holds letters beyond
  // ASCII and all of them are well-formed UTF-8. Otherwise they are in the system's 8-bit
  // code page, as a plain Windows editor saves them.
  bool Utf8() const { return utf8_; }

  struct Entry {
    std::string Section;
    std::string Key;
    std::string Value;
    std::string Raw;
    std::size_t Line = 0; // where the key stands, from 1
    std::size_t Column = 0;
  };
  // Every key = value line, in file order.
  const std::vector<Entry> &Entries() const { return entries_; }
  // The entry that counts for a section and key, as ReadString finds it; null if none.
  const Entry *Find(std::string_view section, std::string_view key) const;

  // A line that is neither a section, a comment nor key = value: it is not read.
  struct Stray {
    std::string Section;
    std::string Text;
    std::size_t Line = 0;
    std::size_t Column = 0;
  };
  const std::vector<Stray> &Strays() const { return strays_; }

private:
  std::vector<Entry> entries_;
  std::vector<Stray> strays_;
  bool utf8_ = false;
};

} // namespace ks
