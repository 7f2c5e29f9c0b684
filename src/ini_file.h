// A settings file in the usual form: [sections] of key = value lines, ';' and '#' comments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

class IniFile {
public:
  explicit IniFile(std::string_view text);
  // Sections of the same name count as one: the first entry in file order whose section and
  // key match wins. Names ignore case.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

private:
  struct Entry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  std::vector<Entry> entries_;
};

} // namespace ks
