// Every setting as text, so that the tests of the settings compare them whole and show the key
// of a difference.
#pragma once

#include "settings.h"
#include "types.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace settings_text {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string Pair(std::int32_t a, std::int32_t b) {
  return std::to_string(a) + "," + std::to_string(b);
}

inline std::string Triple(const ks::TOffset &o) {
  return std::to_string(o.X) + "," + std::to_string(o.Y) + "," + std::to_string(o.Z);
}

// Every setting, in reading order; the rotation in the shortest text that reads back exactly.
inline Fields Describe(const ks::TSettings &s) {
  char rotate[32];
  const auto end = std::to_chars(rotate, rotate + sizeof rotate, s.TtlRotate).ptr;
  return {
      {"OutFile", s.OutFile},
      {"Debug", std::to_string(s.Debug)},
      {"Galaxy", Pair(s.GalaxyCols, s.GalaxyRows)},
      {"SizeX", Pair(s.SizeX.Min, s.SizeX.Max)},
      {"SizeY", Pair(s.SizeY.Min, s.SizeY.Max)},
      {"SizeZ", Pair(s.SizeZ.Min, s.SizeZ.Max)},
      {"Box", std::to_string(s.BoxMode)},
      {"Title", std::to_string(s.TitleMode)},
      {"TtlShiftX", Pair(s.TtlShiftX.First, s.TtlShiftX.Second)},
      {"TtlShiftY", Pair(s.TtlShiftY.First, s.TtlShiftY.Second)},
      {"TtlShiftZ", Pair(s.TtlShiftZ.First, s.TtlShiftZ.Second)},
      {"TtlRotate", std::string(rotate, end)},
      {"Gate", std::to_string(s.GateMode)},
      {"GateL", Triple(s.GateL)},
      {"GateR", Triple(s.GateR)},
      {"GateU", Triple(s.GateU)},
      {"GateD", Triple(s.GateD)},
  };
}

// The settings and, last, the standard map as its rows that hold a digit.
inline Fields Describe(const ks::TConfig &config) {
  std::string stdMap;
  for (int r = 1; r <= ks::MaxRows; ++r) {
    std::string row;
    for (int c = 1; c <= ks::MaxCols; ++c) {
      const std::int32_t cell = config.StdMapCells(r, c);
      row += cell == 0 ? ' ' : "0123456789ABCDEF"[cell & 15];
    }
    if (row.find_first_not_of(' ') != std::string::npos)
      stdMap += std::to_string(r) + ":" + row + ";";
  }
  Fields fields = Describe(config.Settings);
  fields.emplace_back("StdMap", stdMap);
  return fields;
}

inline std::string Text(const Fields &fields) {
  std::string text;
  for (const auto &[key, value] : fields)
    text += key + "=" + value + "\n";
  return text;
}

inline std::string SettingsText(const ks::TSettings &settings) {
  return Text(Describe(settings));
}

// The example settings that the packages carry, as the file holds them.
inline std::string ExampleSettings() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" /
                       "kestrin.ini",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace settings_text
