// Map builders and a reader for the tests of the map reader.
#pragma once

#include "console.h"
#include "map_buffer.h"
#include "pipeline.h"
#include "platform.h"
#include "types.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <sstream>
#include <string>
#include <utility>

namespace maps {

inline const std::string ParseLine = "Parse file. Please wait..." + std::string(ks::ConsoleLineEnd);

// A sector element with exactly seven attributes: t, x, y and four fillers.
inline std::string Sector(const std::string &x, const std::string &y,
                          const std::string &children = "", const std::string &t = "1") {
  return "<sector t=\"" + t + "\" x=\"" + x + "\" y=\"" + y +
         "\" f=\"0\" r=\"0\" size=\"0\" qtr=\"0\">" + children + "</sector>";
}

// A gate element with exactly seven attributes: t, s and five fillers.
inline std::string Gate(const std::string &s, const std::string &t = "18",
                        const std::string &children = "") {
  return "<gate t=\"" + t + "\" s=\"" + s + "\" x=\"0\" y=\"0\" gx=\"0\" gy=\"0\" gid=\"0\">" +
         children + "</gate>";
}

inline std::string Map(const std::string &body) {
  return "<universe xmlns=\"XUNIVERS.xsd\">" + body + "</universe>";
}

inline std::string Warn(const std::string &cell) {
  return "Warn: coord of sector[" + cell + "] out of bounds Galaxy" +
         std::string(ks::ConsoleLineEnd);
}

// Every cell that holds a flag, as "row,col:" and the letters P B T L R U D of its set flags.
inline std::string Marks(const ks::TSectors &sectors) {
  std::string text;
  for (int r = 1; r <= ks::MaxRows; ++r)
    for (int c = 1; c <= ks::MaxCols; ++c) {
      const ks::TSector &s = sectors(r, c);
      std::string flags;
      const std::pair<bool, char> all[] = {{s.Present, 'P'},       {s.Box.Enabled, 'B'},
                                           {s.Title.Enabled, 'T'}, {s.GateL.Enabled, 'L'},
                                           {s.GateR.Enabled, 'R'}, {s.GateU.Enabled, 'U'},
                                           {s.GateD.Enabled, 'D'}};
      for (const auto &[set, letter] : all)
        if (set)
          flags += letter;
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
