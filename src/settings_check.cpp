/*
 * Gathers findings about a settings file, each with a severity and a place, and goes on after an
 * error where a run would stop. CheckSettings hands the file to a Checker, which walks the entries
 * once, judges only the first of each section and key, and tries its value with the parsers that a
 * run uses. What depends on several keys waits until the walk is over, and the findings are then
 * sorted by place. CheckOutputs is separate: it compares the paths to be written with the map, the
 * settings file and each other.
 */
#include "settings_check.h"

#include "numbers.h"
#include "settings.h"
#include "text.h"
#include "types.h"

#include "errors.h"
#include "paths.h"
#include "platform.h"
#include "same_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace ks {

namespace {

// The longest name of a setting: a key longer by three or more is far from every setting.
constexpr std::size_t LongestSetting = [] {
  // Worked out from the table at compile time, so a longer setting name widens the rows in Typos
  // by itself.
  std::size_t longest = 0;
  for (const TSettingKey &setting : SettingKeys)
    longest = std::max(longest, setting.Name.size());
  return longest;
}();

// Letters added, dropped, changed or swapped between a text a and a setting's name b, both in
// capitals; `most` or more when there are at least that many. Three rows of the table are all
// that the count needs, and once two rows in turn hold nothing below `most`, no later row can.
std::size_t Typos(std::string_view a, std::string_view b, std::size_t most) {
  // Column 0 stands for an empty b, hence the extra place. The caller must pass a b no longer than
  // LongestSetting; a may have any length.
  std::array<std::array<std::size_t, LongestSetting + 1>, 3> rows{};
  std::size_t *older = rows[0].data(), *last = rows[1].data(), *row = rows[2].data();
  // Before any letter of a is taken, reaching the first j letters of b costs j additions.
  for (std::size_t j = 0; j <= b.size(); ++j)
    last[j] = j;
  bool farBefore = false;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    std::size_t least = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      row[j] =
          std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbouring letters in swapped order count as one typo, taken from two rows back. For
      // TILTE against TITLE, at i = 4 and j = 4, older[2] is 0 because both start with TI, so the
      // cell becomes 1 where single changes would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], older[j - 2] + 1);
      least = std::min(least, row[j]);
    }
    // One far row is not enough to give up, because a swap reaches past it to the row before.
    if (least >= most && farBefore)
      return most;
    farBefore = least >= most;
    // The three rows trade places without copying: the finished row becomes last, last becomes
    // older, and the oldest is overwritten next. That is why the result is read from last after
    // the loop.
    std::swap(older, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

// Section and key with letter case ignored, for a table of them.
using TSectionKey = std::pair<std::string_view, std::string_view>;
// Serves the table both as its hash and as its equality. The two must fold letter case alike, or
// equal keys could land in different buckets and a repeated key would go unnoticed.
struct IgnoringCase {
  bool operator()(const TSectionKey &a, const TSectionKey &b) const {
    return SameIgnoringCase(a.first, b.first) && SameIgnoringCase(a.second, b.second);
  }
  std::size_t operator()(const TSectionKey &a) const {
    std::size_t hash = 14695981039346656037u; // FNV-1a
    // The line end between the parts makes section "ab" with key "c" hash differently from section
    // "a" with key "bc".
    for (const std::string_view part : {a.first, std::string_view("\n"), a.second})
      for (const char c : part)
        hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211u;
    return hash;
  }
};

// Made for one file and one call of Check, which moves the findings out. It keeps a reference to
// the file and pointers to its entries, so the file must outlive it and stay unchanged meanwhile.
class Checker {
public:
  Checker(const IniFile &file, std::string_view path) : file_(file), path_(path) {
    for (const TSettingKey &setting : SettingKeys) {
      // upperKeys_ follows the order of SettingKeys; UnknownKey relies on that when it uses one
      // index for both.
      upperKeys_.push_back(Upper(setting.Name));
      known_.try_emplace(upperKeys_.back(), setting.Name);
    }
  }

  TFindings Check() {
    const IniFile::Entry *stdMapKey = nullptr;
    // Cut and cleaned as ReadSettings does it, so the section looked for here is the one that a
    // run would read.
    const std::string stdMap = CleanValue(CutText(file_.ReadString("system", "StdMap", "")));
    // The first entry of each section and key, which is the one that counts.
    std::unordered_map<TSectionKey, const IniFile::Entry *, IgnoringCase, IgnoringCase> firsts;
    for (const IniFile::Entry &entry : file_.Entries()) {
      const auto [first, isFirst] = firsts.try_emplace({entry.Section, entry.Key}, &entry);
      const bool read = SameIgnoringCase(entry.Section, "system") ||
                        (!stdMap.empty() && SameIgnoringCase(entry.Section, stdMap));
      // A repeated entry gets this one warning and no check of its value, since that value has no
      // effect.
      if (!isFirst) {
        Add(Severity::Warning, entry,
            Quoted(entry.Key) + " is given again" +
                (read ? "; the first, on line " + std::to_string(first->second->Line) + ", counts"
                      : " in a section that is not read"));
        continue;
      }
      const bool inSystem = SameIgnoringCase(entry.Section, "system");
      const std::string_view known = KnownKey(entry.Key);
      if (!inSystem) {
        // Other keys outside [system], such as the rows of a standard map, pass in silence; only a
        // setting's name in the wrong place is worth a warning.
        if (!known.empty())
          Add(Severity::Warning, entry,
              Quoted(entry.Key) + " is a setting of [system], but it stands " +
                  (entry.Section.empty() ? "before any section"
                                         : "in [" + Escaped(entry.Section) + "]") +
                  ", where it is not read");
        continue;
      }
      if (known.empty()) {
        UnknownKey(entry);
        continue;
      }
      CheckValue(entry, known);
      // The comparison can be exact because known is the table's spelling, whatever letter case
      // the file uses.
      if (known == "StdMap")
        stdMapKey = &entry;
    }
    for (const IniFile::Stray &stray : file_.Strays())
      findings_.push_back({Severity::Warning,
                           path_,
                           {stray.Line, stray.Column},
                           "this line has no \"=\", so it is not read: write it as key = value"});
    // This has to wait for the end of the loop, as StdMap may stand below the key that is set to
    // Std.
    CheckStdModes(stdMapKey);
    SortByPlace(findings_);
    return std::move(findings_);
  }

private:
  // The setting that a key names, letter case ignored; empty for none. Found in one look, so
  // that tens of thousands of keys cost no more than a run's reading of them.
  std::string_view KnownKey(std::string_view key) const {
    if (key.size() > LongestSetting)
      return {};
    const auto found = known_.find(Upper(key));
    return found != known_.end() ? found->second : std::string_view();
  }

  void Add(Severity level, const IniFile::Entry &at, std::string text) {
    findings_.push_back({level, path_, {at.Line, at.Column}, std::move(text)});
  }

  void UnknownKey(const IniFile::Entry &entry) {
    std::string_view nearest;
    // Only a name fewer than three typos away is suggested. A later name must be strictly nearer,
    // so the first in the table wins a tie: GateX suggests Gate, though GateL is also one typo
    // away.
    std::size_t best = 3;
    // A key this long is far from every setting (below): it is not copied.
    const std::string key =
        Upper(entry.Key.size() < LongestSetting + 3 ? entry.Key : std::string_view());
    std::array<std::uint8_t, 256> letters{}; // how often each byte stands in the key
    // A byte is enough for each count, because a key that reaches this point has fewer than
    // LongestSetting + 3 characters.
    for (const char c : key)
      ++letters[static_cast<unsigned char>(c)];
    // Each typo changes how often at most two letters stand, by one each: half the letters that
    // the two do not share is at most the typos, a bound found in one pass.
    const auto fewest = [&](std::string_view known) {
      std::array<std::uint8_t, 256> left = letters;
      std::size_t shared = 0;
      for (const char c : known)
        if (left[static_cast<unsigned char>(c)] > 0) {
          --left[static_cast<unsigned char>(c)];
          ++shared;
        }
      // Adding 1 rounds the half up. GATEX and BOX share only the X, so (5 + 3 - 2 + 1) / 2 gives
      // 3, and Box is passed over without filling the table.
      return (key.size() + known.size() - 2 * shared + 1) / 2;
    };
    for (std::size_t k = 0; k < std::size(SettingKeys); ++k) {
      const std::string_view known = SettingKeys[k].Name;
      // Typos are at least the difference in length; a long key is far from every setting.
      const std::size_t apart = entry.Key.size() > known.size() ? entry.Key.size() - known.size()
                                                                : known.size() - entry.Key.size();
      // The two cheap bounds come first; Typos runs only for names that could still beat the best
      // so far.
      if (apart >= best || fewest(upperKeys_[k]) >= best)
        continue;
      if (const std::size_t typos = Typos(key, upperKeys_[k], best); typos < best) {
        best = typos;
        nearest = known;
      }
    }
    Add(Severity::Warning, entry,
        Quoted(entry.Key) + " is no setting" +
            (nearest.empty() ? std::string(": it is not read")
                             : "; did you mean " + Quoted(nearest) + "?"));
  }

  // The key must be spelled as in the table, since the tests below compare it exactly. One entry
  // may earn more than one finding.
  void CheckValue(const IniFile::Entry &entry, std::string_view key) {
    const std::string value = CleanValue(CutText(entry.Value));
    if (key == "Box") {
      const TSelectMode mode = ParseMode(value);
      // An unknown word is not caught here but by the selection word test below, which in turn
      // skips an empty value, so neither gets two warnings.
      if (mode == smStd || mode == smOnOff || value.empty())
        Add(Severity::Warning, entry,
            "Box = " + Quoted(value) +
                " draws no box, and a sector without its box gets no title and no gate: only All "
                "and Map draw boxes");
    }
    if (key == "Check" || key == "GameMaps") {
      if (!value.empty() && !SameIgnoringCase(value, "Yes") && !SameIgnoringCase(value, "No"))
        Add(Severity::Warning, entry,
            std::string(key) + " = " + Quoted(value) + " is neither Yes nor No: it reads as No");
    }
    if (key == "OutFile" || key == "Preview")
      CheckPath(entry, key);
    if (key == "SizeX" || key == "SizeY" || key == "SizeZ") {
      std::array<std::int32_t, 2> ends{};
      // The ends are compared as written, before a run would limit them. A list that cannot be
      // read is left to the count test at the end.
      if (ParseIntList(value, 2, ends.data()) && ends[0] > ends[1])
        Add(Severity::Warning, entry,
            std::string(key) + " = " + Quoted(value) +
                " is written high to low: the first number is the " +
                (key == "SizeX"   ? "west"
                 : key == "SizeY" ? "south"
                                  : "lowest") +
                " end, the second the " +
                (key == "SizeX"   ? "east"
                 : key == "SizeY" ? "north"
                                  : "highest") +
                " one");
    }
    if (key == "Box" || key == "Title" || key == "Gate") {
      if (!value.empty() && ParseMode(value) == smNone)
        Add(Severity::Warning, entry,
            std::string(key) + " = " + Quoted(value) +
                " is no selection word and reads as none: nothing is drawn; the words are All, "
                "Map, Std, On and Off");
      // Whether Std can work depends on StdMap, which may not have been seen yet, so the entry is
      // kept for CheckStdModes.
      if (ParseMode(value) == smStd)
        stdModes_.push_back(&entry);
    } else if (key == "Debug") {
      if (!value.empty() && !ConvertInt(value).Ok)
        Add(Severity::Warning, entry, "Debug = " + Quoted(value) + " is no number");
    } else if (key == "TtlRotate") {
      if (!ConvertFloat(value))
        Add(Severity::Error, entry,
            "TtlRotate = " + Quoted(value) +
                " is no decimal number with a \".\": a run stops with EConvertError");
    } else if (key == "StdMap") {
      if (!value.empty())
        CheckStdMap(entry, value);
    }
    const int count = SettingKey(key).Numbers;
    // Three places match the longest list in the table; a setting with more numbers would need a
    // larger array here.
    std::array<std::int32_t, 3> values{};
    if (count > 0 && !ParseIntList(value, count, values.data()))
      Add(Severity::Error, entry,
          std::string(key) + " = " + Quoted(value) + " needs " + std::to_string(count) +
              " whole numbers: a run stops with " + Quoted(ErrorInParam));
  }

  // A path that is not quoted loses its blanks.
  void CheckPath(const IniFile::Entry &entry, std::string_view key) {
    const std::string_view written =
        TrimControl(std::string_view(entry.Raw).substr(0, entry.Raw.find(';')));
    // A path without blanks loses nothing, and one in double quotes keeps them, so neither needs a
    // warning.
    if (written.find_first_of(" \t") == std::string_view::npos ||
        (written.size() >= 2 && written.front() == '"' && written.back() == '"'))
      return;
    std::string path;
    try {
      path = ReadPath(file_, std::string(key).c_str());
    } catch (const FatalError &) {
      return;
    }
    Add(Severity::Warning, entry,
        std::string(key) + " has blanks outside double quotes, and a run drops them: it reads " +
            Quoted(path) + "; put the path in double quotes to keep them");
  }

  // A run stops at the first bad row, but here each bad row gets its own finding and the missing
  // ones share one at the StdMap line.
  void CheckStdMap(const IniFile::Entry &stdMap, const std::string &section) {
    // Only entries are searched, so a section heading with nothing under it counts as not held.
    const bool present =
        std::any_of(file_.Entries().begin(), file_.Entries().end(),
                    [&](const IniFile::Entry &e) { return SameIgnoringCase(e.Section, section); });
    if (!present) {
      Add(Severity::Error, stdMap,
          "StdMap names [" + Escaped(section) + "], which the file does not hold: a run stops");
      return;
    }
    std::vector<std::string> missing;
    for (int row = 1; row <= MaxRows; ++row) {
      const std::string key = StdMapRowKey(row);
      // Find tells a missing row from an empty one, which goes on to the length test and is
      // reported as having 0 characters.
      const IniFile::Entry *entry = file_.Find(section, key);
      if (!entry) {
        missing.push_back(key);
        continue;
      }
      const std::string value = CutText(entry->Value);
      if (value.size() != MaxCols) {
        Add(Severity::Error, *entry,
            "row " + key + " has " + std::to_string(value.size()) +
                " characters, not 24: a run stops; quote a row that starts or ends with a blank");
        continue;
      }
      for (std::size_t col = 0; col < value.size(); ++col) {
        const char c = value[col];
        if (!IsStdMapCell(c)) {
          Add(Severity::Error, *entry,
              "row " + key + ", column " + std::to_string(col + 1) + " holds " +
                  Quoted(std::string(1, c)) +
                  ", neither a blank nor an upper-case hex digit 0-F: a run stops");
          // One finding a row is enough, so the search ends at the first bad cell.
          break;
        }
      }
    }
    if (missing.empty())
      return;
    // With rows 3 and 7 missing, the text reads "rows 03, 07 of" the section "are missing"; a
    // single row takes "is".
    std::string rows = missing.front();
    for (std::size_t i = 1; i < missing.size(); ++i)
      rows += ", " + missing[i];
    Add(Severity::Error, stdMap,
        (missing.size() == 1 ? "row " + rows + " of [" + Escaped(section) + "] is"
                             : "rows " + rows + " of [" + Escaped(section) + "] are") +
            " missing: a run stops; give all 20 rows, 01 to 20");
  }

  void CheckStdModes(const IniFile::Entry *stdMap) {
    // A null pointer means that [system] has no StdMap key, which comes to the same as an empty
    // value because the default is empty.
    if (stdMap && !CleanValue(CutText(stdMap->Value)).empty())
      return;
    // Box = Std is left out, as CheckValue has already warned that it draws no box, with or
    // without a standard map.
    for (const IniFile::Entry *entry : stdModes_)
      if (!SameIgnoringCase(entry->Key, "Box"))
        Add(Severity::Warning, *entry,
            entry->Key + " = Std draws from the standard map, but StdMap names none: nothing "
                         "is drawn");
  }

  const IniFile &file_;
  TFileName path_;
  TFindings findings_;
  std::vector<const IniFile::Entry *> stdModes_;
  std::vector<std::string> upperKeys_;                      // the settings' names in capitals
  std::unordered_map<std::string, std::string_view> known_; // each name by its capitals
};

} // namespace

TFindings CheckSettings(const IniFile &file, std::string_view settingsPath, bool found) {
  if (!found)
    return {{Severity::Note,
             std::string(settingsPath),
             {1, 1},
             "there is no settings file: the defaults are used"}};
  return Checker(file, settingsPath).Check();
}

// Each finding stands at the key's line, or at the start of the file when the key is absent, as
// when the scene's path comes from the map's name.
TFindings CheckOutputs(const IniFile &file, std::string_view settingsPath,
                       std::string_view mapPath) {
  const auto utf8Path = [](std::string_view path) {
    // The char8_t text makes the path read its bytes as UTF-8; plain char would be taken in the
    // system's own encoding on Windows.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
  };
  // Compares the texts of the paths without looking at the disk: "a/../x.bod" equals "x.bod",
  // while a difference in letter case is left to MayFold.
  const auto same = [&](std::string_view a, std::string_view b) {
    return utf8Path(a).lexically_normal() == utf8Path(b).lexically_normal();
  };
  TFindings findings;
  std::string scene, picture;
  try {
    scene = ReadPath(file, "OutFile");
    picture = ReadPath(file, "Preview");
  } catch (const FatalError &) {
    return findings; // the settings check names the NUL byte
  }
  if (scene.empty())
    scene = ChangeFileExt(mapPath, ".bod");
  const auto add = [&](Severity level, const char *key, std::string text) {
    const IniFile::Entry *entry = file.Find("system", key);
    findings.push_back({level, std::string(settingsPath),
                        entry ? TPlace{entry->Line, entry->Column} : TPlace{1, 1},
                        std::move(text)});
  };
  const auto refused = [&](const char *key, const std::string &why) {
    add(Severity::Error, key, std::string(key) + " " + why + ": a run refuses to write it");
  };
  for (const auto &[key, path] : {std::pair("OutFile", scene), std::pair("Preview", picture)}) {
    if (path.empty())
      continue;
    if (same(path, mapPath))
      refused(key, "names the map " + Quoted(path));
    else if (same(path, settingsPath))
      refused(key, "names the settings file " + Quoted(path));
  }
  // Equal paths are an error on every system. Paths that merely may fold into one give a warning,
  // as that depends on the file system.
  if (!picture.empty() && same(picture, scene))
    refused("Preview", "names the scene's file " + Quoted(scene));
  else if (!picture.empty() && MayFold(picture, scene))
    add(Severity::Warning, "Preview",
        "Preview " + Quoted(picture) + " and the scene " + Quoted(scene) +
            " may be one file where the file system ignores letter case or gives short names: a "
            "run then refuses to write them; name them apart");
  // A file goes into a folder that is there.
  for (const auto &[key, path] : {std::pair("OutFile", scene), std::pair("Preview", picture)}) {
    // A bare file name has an empty parent, which is not looked up.
    const std::u8string name = utf8Path(path).parent_path().u8string();
    const std::string folder(name.begin(), name.end());
    if (!path.empty() && !folder.empty() && !IsExistingFolder(folder))
      refused(key, "names a file in the folder " + Quoted(folder) + ", which is not there");
  }
  return findings;
}

std::pair<std::int32_t, std::int32_t> CheckedGalaxy(const IniFile &file) {
  // The largest galaxy stands in for a value that cannot be read, so the caller gets a usable size
  // even then.
  return ReadGalaxy(file).value_or(std::pair(MaxCols, MaxRows));
}

} // namespace ks
