// Surveys of a map for the tests of the picture: built by hand, or read from a map's text as
// the map check reads it (sectors t="1" under the root, gates t="18" under a sector).
#pragma once

#include "map_survey.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace survey {

// The side that a gate's code s names: 0 north, 1 south, 2 west, 3 east; null for the rest.
inline const ks::TGateSide *SideOfCode(std::int32_t code) {
  switch (code) {
  case 0:
    return &ks::GateSides[ks::SideU];
  case 1:
    return &ks::GateSides[ks::SideD];
  case 2:
    return &ks::GateSides[ks::SideL];
  case 3:
    return &ks::GateSides[ks::SideR];
  default:
    return nullptr;
  }
}

struct Maker {
  std::size_t Sector(std::int32_t x, std::int32_t y, std::size_t line = 0) {
    survey.Sectors.push_back({{line, 2}, x, y, {}});
    return survey.Sectors.size() - 1;
  }
  // A gate of side code s (its gid) leading to gx, gy and the gate of side gtid there.
  std::size_t Gate(std::size_t sector, std::int32_t s, std::optional<std::int32_t> gx,
                   std::optional<std::int32_t> gy, std::optional<std::int32_t> gtid,
                   std::size_t line = 0) {
    survey.Gates.push_back(
        {{line, 3}, sector, std::to_string(s), SideOfCode(s), s == 4, s, gx, gy, gtid});
    survey.Sectors[sector].Gates.push_back(survey.Gates.size() - 1);
    return survey.Gates.size() - 1;
  }
  // Both gates of a two-way link between two sectors.
  void Link(std::size_t a, std::int32_t sideA, std::size_t b, std::int32_t sideB) {
    const ks::TMapSector &from = survey.Sectors[a], &to = survey.Sectors[b];
    Gate(a, sideA, to.X, to.Y, sideB);
    Gate(b, sideB, from.X, from.Y, sideA);
  }
  ks::TMapSurvey survey;
};

inline std::optional<std::int32_t> Number(const pugi::xml_node &node, const char *name) {
  const std::string_view text = node.attribute(name).value();
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

inline std::int32_t GateCode(std::string_view s) {
  constexpr std::string_view names[] = {"SS_WG_NORTH", "SS_WG_SOUTH", "SS_WG_WEST", "SS_WG_EAST"};
  for (std::int32_t i = 0; i < 4; ++i)
    if (s == names[i] || s == std::to_string(i))
      return i;
  return -1;
}

// The line of a byte offset of text, from 1.
inline std::size_t LineOf(std::string_view text, std::ptrdiff_t offset) {
  std::size_t line = 1;
  for (std::ptrdiff_t i = 0; i < offset && i < std::ptrdiff_t(text.size()); ++i)
    line += text[i] == '\n';
  return line;
}

inline ks::TMapSurvey FromMap(std::string_view text) {
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  Maker maker;
  for (const pugi::xml_node &sector : doc.document_element().children()) {
    const auto x = Number(sector, "x"), y = Number(sector, "y");
    if (std::string_view(sector.attribute("t").value()) != "1" || !x || !y)
      continue;
    const std::size_t index = maker.Sector(*x, *y, LineOf(text, sector.offset_debug()));
    for (const pugi::xml_node &gate : sector.children())
      if (std::string_view(gate.attribute("t").value()) == "18") {
        const std::int32_t code = GateCode(gate.attribute("s").value());
        const std::size_t g = maker.Gate(index, code, Number(gate, "gx"), Number(gate, "gy"),
                                         Number(gate, "gtid"), LineOf(text, gate.offset_debug()));
        maker.survey.Gates[g].Gid = Number(gate, "gid");
        maker.survey.Gates[g].Code = gate.attribute("s").value();
      }
  }
  return maker.survey;
}

} // namespace survey
