/*
 * Builds the run's TConfig from the settings file, with ReadSettings taking the keys in a fixed
 * order. Texts are cut and cleaned before they are parsed as a word, a number or a list; paths
 * take their own way through ReadPath. A list that lacks numbers or a bad standard map row stops
 * the run with an exception, while a number out of range is only moved to its limit. The settings
 * check calls the same parsers and small helpers, so a changed rule here changes what both accept.
 */
#include "settings.h"

#include "errors.h"
#include "numbers.h"
#include "paths.h"
#include "platform.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

namespace ks {

// The match is exact, letter case included, since callers pass names written in the program. The
// reference points into the constant table, so it stays valid for the whole run.
const TSettingKey &SettingKey(std::string_view name) {
  for (const TSettingKey &key : SettingKeys)
    if (key.Name == name)
      return key;
  throw std::logic_error("no setting " + std::string(name));
}

// Control characters at the ends and letter case do not matter, so "all" and "ALL" give the same
// mode. On and Off share one mode because the selection treats them alike.
TSelectMode ParseMode(std::string_view text) {
  std::string word(TrimControl(text));
  std::transform(word.begin(), word.end(), word.begin(), UpperAscii);
  if (word == "OFF" || word == "ON")
    return smOnOff;
  if (word == "STD")
    return smStd;
  if (word == "MAP")
    return smMap;
  if (word == "ALL")
    return smAll;
  // An empty text ends here too, so Gate, whose default is empty, selects nothing unless the file
  // sets it.
  return smNone;
}

namespace {

// Reads one list key of the section "system"; a bad value stops the run.
template <int Count>
std::array<std::int32_t, Count> ReadList(const IniFile &file, const char *name) {
  const TSettingKey &key = SettingKey(name);
  // The settings check takes its count from the same table entry, so this test keeps the run and
  // the check from asking for lists of different lengths.
  if (key.Numbers != Count)
    throw std::logic_error(std::string(name) + " is no list of that length");
  std::array<std::int32_t, Count> values{};
  if (!ParseIntList(CleanValue(CutText(file.ReadString("system", name, key.Default))), Count,
                    values.data()))
    throw FatalError(std::string(ErrorInParam) + " \"" + name + "\"");
  return values;
}

// Each end is limited on its own and the two are never swapped. With the limits of SizeX, "5, 100"
// becomes 0 to 100, because the first number may not exceed 0.
TRange ReadRange(const IniFile &file, const char *key, TRange lowLimits, TRange highLimits) {
  const auto v = ReadList<2>(file, key);
  return {LimitTo(v[0], lowLimits.Min, lowLimits.Max),
          LimitTo(v[1], highLimits.Min, highLimits.Max)};
}

constexpr std::int32_t Million = 1000000;

TShift ReadShift(const IniFile &file, const char *key) {
  const auto v = ReadList<2>(file, key);
  return {LimitTo(v[0], -Million, Million), LimitTo(v[1], -Million, Million)};
}

TOffset ReadOffset(const IniFile &file, const char *key) {
  const auto v = ReadList<3>(file, key);
  return {LimitTo(v[0], -Million, Million), LimitTo(v[1], -Million, Million),
          LimitTo(v[2], -Million, Million)};
}

// A value shows as it was written: a UTF-8 file's letters are UTF-8, as its paths are.
ConsoleText ValueText(const IniFile &file, std::string_view value) {
  return file.Utf8() ? PathText(value) : Ansi(value);
}

std::string ReadClean(const IniFile &file, const char *key) {
  return CleanValue(CutText(file.ReadString("system", key, SettingKey(key).Default)));
}

} // namespace

// A path in double quotes keeps its blanks: "C:\Program Files (x86)\X3\00749.bod". The cut at
// the first ';' comes first, so a quoted path cannot hold one. Paths keep their full length.
// Paths are UTF-8 inside, whatever the settings file's encoding.
std::string ReadPath(const IniFile &file, const char *key) {
  const std::string raw = file.ReadRaw("system", key, "");
  const std::string_view written = TrimControl(std::string_view(raw).substr(0, raw.find(';')));
  // The size test keeps a lone double quote from counting as both the opening and the closing one.
  const std::string path = written.size() >= 2 && written.front() == '"' && written.back() == '"'
                               ? std::string(written.substr(1, written.size() - 2))
                               : CleanValue(file.ReadString("system", key, ""));
  std::string utf8 = file.Utf8() ? path : TextFromAnsi(path);
  // The system would take the path only up to the NUL byte: another file than the one written.
  if (utf8.find('\0') != std::string::npos) {
    std::string shown;
    for (const char c : utf8)
      shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw FatalError(Ansi(std::string(ErrorInParam) + " \"" + key + "\", a NUL byte in \"") +
                     PathText(shown) + Ansi("\""));
  }
  return utf8;
}

ConsoleText DebugWarning() {
  constexpr std::string_view text = "Error : ошибка параметра \"Debug\":";
  return {RussianText(text), std::string(text)};
}

TConfig ReadSettings(const IniFile &file, std::string_view mapPath, Console &console) {
  TConfig config;
  TSettings &s = config.Settings;

  // Every value but the paths is cut to 255 characters.
  s.OutFile = ReadPath(file, "OutFile");
  if (s.OutFile.empty())
    s.OutFile = ChangeFileExt(mapPath, ".bod");

  s.Debug = 0;
  const std::string debug = ReadClean(file, "Debug");
  if (!debug.empty()) {
    const IntConversion number = ConvertInt(debug);
    // A bad Debug value only earns a warning: the run goes on with the Value that ConvertInt
    // returned.
    if (!number.Ok)
      console.Line(DebugWarning() + Ansi(" ") + ValueText(file, debug));
    s.Debug = number.Value;
  }

  const auto galaxy = ReadGalaxy(file);
  if (!galaxy)
    throw FatalError(std::string(ErrorInParam) + " \"Galaxy\"");
  std::tie(s.GalaxyCols, s.GalaxyRows) = *galaxy;
  // For X and Y the limits meet at 0, so the range holds 0 and its first end is never above its
  // second. SizeZ has the same wide limits for both ends and keeps whatever order was written.
  s.SizeX = ReadRange(file, "SizeX", {-2 * Million, 0}, {0, 2 * Million});
  s.SizeY = ReadRange(file, "SizeY", {-2 * Million, 0}, {0, 2 * Million});
  s.SizeZ = ReadRange(file, "SizeZ", {-Million, Million}, {-Million, Million});
  s.BoxMode = ParseMode(ReadClean(file, "Box"));
  s.TitleMode = ParseMode(ReadClean(file, "Title"));
  s.TtlShiftX = ReadShift(file, "TtlShiftX");
  s.TtlShiftY = ReadShift(file, "TtlShiftY");
  s.TtlShiftZ = ReadShift(file, "TtlShiftZ");

  const std::string rotate = ReadClean(file, "TtlRotate");
  const std::optional<double> rotation = ConvertFloat(rotate);
  if (!rotation)
    throw RunError("EConvertError", Ansi("'") + ValueText(file, rotate) +
                                        Ansi("' is not a valid floating point value"));
  s.TtlRotate = *rotation;

  s.GateMode = ParseMode(ReadClean(file, "Gate"));
  s.GateL = ReadOffset(file, "GateL");
  s.GateR = ReadOffset(file, "GateR");
  s.GateU = ReadOffset(file, "GateU");
  s.GateD = ReadOffset(file, "GateD");

  // Without a section name the cells stay as TConfig made them, and no row is demanded.
  const std::string stdMap = ReadClean(file, "StdMap");
  if (!stdMap.empty())
    ReadStdMap(file, stdMap, config.StdMapCells);

  s.Preview = ReadPath(file, "Preview");
  s.Check = ReadCheck(file);
  s.GameMaps = ReadGameMaps(file);
  return config;
}

bool ReadCheck(const IniFile &file) {
  return SameIgnoringCase(ReadClean(file, "Check"), "Yes");
}

bool ReadGameMaps(const IniFile &file) {
  return SameIgnoringCase(ReadClean(file, "GameMaps"), "Yes");
}

std::optional<std::pair<std::int32_t, std::int32_t>> ReadGalaxy(const IniFile &file) {
  std::int32_t values[2] = {};
  if (!ParseIntList(ReadClean(file, "Galaxy"), 2, values))
    return std::nullopt;
  // Numbers out of range do not fail: "0, 50" is taken as 1 column and 20 rows.
  return std::pair(LimitTo(values[0], 1, MaxCols), LimitTo(values[1], 1, MaxRows));
}

std::string StdMapRowKey(int row) {
  return PadLeft(std::to_string(row), 2, '0');
}

bool IsStdMapCell(char c) {
  return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// All 20 rows are needed, however small the galaxy is. A missing row reads as an empty text and
// fails the length test. Rows are not cleaned as other values are, because a blank is a cell with
// a meaning.
void ReadStdMap(const IniFile &file, std::string_view section, TStdMapCells &cells) {
  for (int row = 1; row <= MaxRows; ++row) {
    const std::string key = StdMapRowKey(row);
    const std::string value = CutText(file.ReadString(section, key, ""));
    const auto fail = [&] {
      return FatalError(Ansi("Error into section ") + ValueText(file, section) +
                        Ansi(", str = " + key + " : \"") + ValueText(file, value) + Ansi("\""));
    };
    if (value.size() != MaxCols)
      throw fail();
    for (int col = 1; col <= MaxCols; ++col) {
      const char c = value[static_cast<std::size_t>(col - 1)];
      if (!IsStdMapCell(c))
        throw fail();
      // A blank writes nothing, whereas the digit 0 is stored as 0x40 and A as 0x4A, so a cell
      // holding 0 still differs from zero.
      if (c != ' ')
        cells(row, col) = 0x40 | HexDigit(c);
    }
  }
}

} // namespace ks
