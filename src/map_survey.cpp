#include "map_survey.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace ks {

std::vector<TGateLink> TwoWayLinks(const TMapSurvey &survey) {
  // The gates that lead from one side of a cell to one side of another, in document order; a
  // Xenon gate leads nowhere. Gates of one pair of sides that lead to each other pair off one
  // by one, so that a second gate on a side forms a second link only with a second gate back.
  using TSide = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  std::map<std::pair<TSide, TSide>, std::vector<std::size_t>> leading;
  for (std::size_t g = 0; g < survey.Gates.size(); ++g) {
    const TMapGate &gate = survey.Gates[g];
    if (gate.Xenon || !gate.Gid || !gate.Gx || !gate.Gy || !gate.Gtid)
      continue;
    const TMapSector &sector = survey.Sectors[gate.Sector];
    leading[{{sector.X, sector.Y, *gate.Gid}, {*gate.Gx, *gate.Gy, *gate.Gtid}}].push_back(g);
  }
  std::vector<TGateLink> links;
  for (const auto &[sides, gates] : leading) {
    if (sides.first == sides.second) {
      for (std::size_t i = 0; i + 1 < gates.size(); i += 2)
        links.push_back({gates[i], gates[i + 1]});
      continue;
    }
    if (sides.second < sides.first)
      continue;
    const auto back = leading.find({sides.second, sides.first});
    if (back == leading.end())
      continue;
    for (std::size_t i = 0; i < std::min(gates.size(), back->second.size()); ++i)
      links.push_back({std::min(gates[i], back->second[i]), std::max(gates[i], back->second[i])});
  }
  std::sort(links.begin(), links.end(), [](const TGateLink &a, const TGateLink &b) {
    return std::pair(a.From, a.To) < std::pair(b.From, b.To);
  });
  return links;
}

std::string_view GidSide(std::int32_t gid) {
  for (const TGateSide &side : GateSides)
    if (side.Gid == gid)
      return side.Name;
  return {};
}

} // namespace ks
