// A reader for the tests of the map reader: its console lines, and the flags that the selection
// sets from what it lists.
#pragma once

#include "console.h"
#include "map_buffer.h"
#include "map_xml.h"
#include "pipeline.h"
#include "platform.h"
#include "scene.h"
#include "scene_grid.h"
#include "types.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace maps {

inline std::string Warn(const std::string &cell) {
  return "Warn: coord of sector[" + cell + "] out of bounds Galaxy" +
         std::string(ks::ConsoleLineEnd);
}

// Every cell that holds a flag, as "row,col:" and the letters P B T L R U D of its set flags.
inline std::string Marks(const ks::TSectors &sectors) {
  std::string text;
  for (int r = 1; r <= ks::MaxRows; ++r)
    for (int c = 1; c <= ks::MaxCols; ++c) {
      const std::string flags = grid::Flags(sectors(r, c));
      if (flags.empty())
        continue;
      if (!text.empty())
        text += ' ';
      text += std::to_string(r) + "," + std::to_string(c) + ":" + flags;
    }
  return text;
}

// Map selects what the map lists, so that the flags show what the walk found.
struct Reader {
  Reader() { settings.BoxMode = settings.TitleMode = settings.GateMode = ks::smMap; }
  void Read(const std::string &xml) { Read("map.xml", ks::MapBuffer(xml, ks::ParserTreeRoom)); }
  void Read(std::string_view mapName, ks::MapBuffer map) {
    const ks::TMapListing listing = ks::ReadUniverse(mapName, std::move(map), settings, console);
    sectors = ks::SelectObjects(std::move(sectors), settings, stdMapCells, listing);
  }
  // How reading the map ends, as a run's end.
  std::string End(const std::string &xml) {
    return ks::fuzz::EndOf([&] { Read(xml); });
  }

  ks::TSettings settings;
  ks::TStdMapCells stdMapCells;
  ks::TSectors sectors;
  std::ostringstream out;
  ks::Console console{out};
};

} // namespace maps
