/*
 * Finds pairs of gates that lead to each other. A first pass indexes the gates by sector position
 * and side; a second looks up each gate's target there and keeps the pair only if the target leads
 * back.
 */
#include "map_survey.h"

#include <map>
#include <tuple>

namespace ks {

std::vector<TGateLink> TwoWayLinks(const TMapSurvey &survey) {
  // The first gate of each side of each sector, as a run would find it.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> bySide;
  for (std::size_t g = 0; g < survey.Gates.size(); ++g) {
    const TMapGate &gate = survey.Gates[g];
    if (!gate.Gid)
      continue;
    const TMapSector &sector = survey.Sectors[gate.Sector];
    bySide.try_emplace({sector.X, sector.Y, *gate.Gid}, g);
  }
  std::vector<TGateLink> links;
  for (std::size_t g = 0; g < survey.Gates.size(); ++g) {
    const TMapGate &gate = survey.Gates[g];
    if (!gate.Gid || !gate.Gx || !gate.Gy || !gate.Gtid)
      continue;
    const auto target = bySide.find({*gate.Gx, *gate.Gy, *gate.Gtid});
    // A target at or before g is the gate itself or a pair already judged from its other end, so
    // From stays below To.
    if (target == bySide.end() || target->second <= g)
      continue;
    const TMapGate &back = survey.Gates[target->second];
    const TMapSector &from = survey.Sectors[gate.Sector];
    // An absent attribute equals no number and fails here. The lookup drops a gate whose side an
    // earlier gate of the sector holds.
    if (back.Gx == from.X && back.Gy == from.Y && back.Gtid == gate.Gid &&
        bySide.at({from.X, from.Y, *gate.Gid}) == g)
      links.push_back({g, target->second});
  }
  return links;
}

std::string_view GidSide(std::int32_t gid) {
  static constexpr std::string_view Sides[] = {"north", "south", "west", "east"};
  return gid >= 0 && gid < 4 ? Sides[gid] : std::string_view();
}

} // namespace ks
