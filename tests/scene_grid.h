// A grid of sectors to draw by hand, for the tests of the writers and the preview; the default
// settings, and a sector's flags as letters.
#pragma once

#include "console.h"
#include "ini_file.h"
#include "layout.h"
#include "scene.h"
#include "settings.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

namespace grid {

inline ks::TSettings DefaultSettings() {
  std::ostringstream sink;
  ks::Console console(sink);
  return ks::ReadSettings(ks::IniFile(""), "map.xml", console).Settings;
}

struct Grid {
  // Names and positions of the default layout, with no sector drawn yet.
  void Layout() {
    settings.BoxMode = ks::smNone;
    sectors = ks::LayoutGrid(settings);
  }
  ks::TSector &Draw(int row, int col) {
    ks::TSector &s = sectors(row, col);
    s.Present = s.Box.Enabled = true;
    return s;
  }
  ks::TScene Scene() const { return {settings, cells, sectors}; }

  ks::TSettings settings = DefaultSettings();
  ks::TStdMapCells cells;
  ks::TSectors sectors;
};

using Writer = void (*)(std::string &, const ks::TScene &, std::int32_t &);

inline std::string Write(Writer writer, const Grid &grid, std::int32_t &objectNo) {
  std::string out;
  writer(out, grid.Scene(), objectNo);
  return out;
}

// The letters P B T L R U D of the sector's set flags: present, box, title and the four gates.
inline std::string Flags(const ks::TSector &s) {
  const std::pair<bool, char> all[] = {{s.Present, 'P'},       {s.Box.Enabled, 'B'},
                                       {s.Title.Enabled, 'T'}, {s.GateL.Enabled, 'L'},
                                       {s.GateR.Enabled, 'R'}, {s.GateU.Enabled, 'U'},
                                       {s.GateD.Enabled, 'D'}};
  std::string letters;
  for (const auto &[set, letter] : all)
    if (set)
      letters += letter;
  return letters;
}

inline void SetAllGates(ks::TSector &s) {
  s.GateL.Enabled = s.GateR.Enabled = s.GateU.Enabled = s.GateD.Enabled = true;
}
} // namespace grid
