#include "map_survey.h"

#include <map>
#include <tuple>

namespace ks {

std::vector<TGateLink> TwoWayLinks(const TMapSurvey &survey) {
  // The gates of each side of each cell; a Xenon gate leads nowhere.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::vector<std::size_t>> bySide;
  const auto leads = [&](const TMapGate &gate) {
    return !gate.Xenon && gate.Gid && gate.Gx && gate.Gy && gate.Gtid;
  };
  for (std::size_t g = 0; g < survey.Gates.size(); ++g) {
    const TMapGate &gate = survey.Gates[g];
    if (!leads(gate))
      continue;
    const TMapSector &sector = survey.Sectors[gate.Sector];
    bySide[{sector.X, sector.Y, *gate.Gid}].push_back(g);
  }
  std::vector<TGateLink> links;
  for (std::size_t g = 0; g < survey.Gates.size(); ++g) {
    const TMapGate &gate = survey.Gates[g];
    if (!leads(gate))
      continue;
    const TMapSector &from = survey.Sectors[gate.Sector];
    const auto target = bySide.find({*gate.Gx, *gate.Gy, *gate.Gtid});
    if (target == bySide.end())
      continue;
    for (const std::size_t other : target->second) {
      const TMapGate &back = survey.Gates[other];
      if (other > g && back.Gx == from.X && back.Gy == from.Y && back.Gtid == gate.Gid)
        links.push_back({g, other});
    }
  }
  return links;
}

std::string_view GidSide(std::int32_t gid) {
  static constexpr std::string_view Sides[] = {"north", "south", "west", "east"};
  return gid >= 0 && gid < 4 ? Sides[gid] : std::string_view();
}

} // namespace ks
