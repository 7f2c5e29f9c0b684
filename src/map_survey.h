// What the map holds, as written: its sector and gate elements with their places in the file
// and the attributes that say where each gate leads. The map check and the picture read it;
// the scene does not.
#pragma once

#include "line_index.h"
#include "types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct TMapGate {
  TPlace Place;       // the element's '<'
  std::size_t Sector; // index into TMapSurvey::Sectors
  std::string Code;   // "s" as written
  // The side that a run reads from "s" (or, in the game's reading, from gid); for a gate whose
  // code stops a run, the side of its gid; null for a Xenon gate and a gate on no side.
  const TGateSide *Side;
  bool Xenon = false; // a Xenon gate leads nowhere
  // Where the game takes the gate: its own side (gid, or where that cannot be read, the side of
  // its code), the target sector's x and y, the side of the gate it arrives at. Absent where
  // the attribute is missing or no whole number.
  std::optional<std::int32_t> Gid, Gx, Gy, Gtid;
};

struct TMapSector {
  TPlace Place;       // the element's '<'
  std::int32_t X = 0; // the map's x and y, from 0
  std::int32_t Y = 0;
  std::vector<std::size_t> Gates; // indexes into TMapSurvey::Gates, in document order
};

// Only the sectors that a run takes (inside the 24 x 20 table) and the gates below them.
struct TMapSurvey {
  std::vector<TMapSector> Sectors;
  std::vector<TMapGate> Gates;
};

// A two-way connection: gate From leads to the side gtid of the sector of gate To, which stands
// on that side and leads back to From's sector and side. Gates of one pair of sides pair off one
// by one in document order; a Xenon gate leads nowhere. Each pair once, From before To.
struct TGateLink {
  std::size_t From;
  std::size_t To;
};
std::vector<TGateLink> TwoWayLinks(const TMapSurvey &survey);

// The side that a gid names in the game's maps ("north", "south", "west", "east"); empty for
// any other number.
std::string_view GidSide(std::int32_t gid);

} // namespace ks
