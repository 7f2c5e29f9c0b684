// A reader for the tests of the map reader, with its console lines and the flags it sets.
#pragma once

#include "console.h"
#include "map_buffer.h"
#include "map_xml.h"
#include "pipeline.h"
#include "platform.h"
#include "scene_grid.h"
#include "types.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <sstream>
#include <string>
#include <utility>

namespace maps {

inline const std::string ParseLine = "Parse file. Please wait..." + std::string(ks::ConsoleLineEnd);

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

struct Reader {
  Reader() { settings.BoxMode = settings.TitleMode = settings.GateMode = ks::smAll; }
  void Read(const std::string &xml) {
    ks::ReadUniverse("map.xml", ks::MapBuffer(xml, ks::ParserTreeRoom), settings, stdMapCells,
                     sectors, console);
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
