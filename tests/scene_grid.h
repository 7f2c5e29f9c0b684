// A grid of sectors to draw by hand, for the tests of the writers and the preview.
#pragma once

#include "console.h"
#include "ini_file.h"
#include "layout.h"
#include "scene.h"
#include "settings.h"

#include <cstdint>
#include <sstream>
#include <string>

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
    ks::LayoutGrid(settings, sectors);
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

inline void SetAllGates(ks::TSector &s) {
  s.GateL.Enabled = s.GateR.Enabled = s.GateU.Enabled = s.GateD.Enabled = true;
}
} // namespace grid
