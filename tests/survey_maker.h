// Surveys of a map for the tests of the picture, built by hand.
#pragma once

#include "map_survey.h"
#include "universe_walk.h"

#include <cstdint>
#include <optional>
#include <string>

namespace survey {

struct Maker {
  std::size_t Sector(std::int32_t x, std::int32_t y, std::size_t line = 0) {
    survey.Sectors.push_back({{line, 2}, x, y, {}});
    return survey.Sectors.size() - 1;
  }
  // A gate of side code s (its gid) leading to gx, gy and the gate of side gtid there.
  std::size_t Gate(std::size_t sector, std::int32_t s, std::optional<std::int32_t> gx,
                   std::optional<std::int32_t> gy, std::optional<std::int32_t> gtid,
                   std::size_t line = 0) {
    survey.Gates.push_back({{line, 3},
                            sector,
                            std::to_string(s),
                            ks::SideOfGid(std::to_string(s)),
                            s == 4,
                            s,
                            gx,
                            gy,
                            gtid});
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

} // namespace survey
