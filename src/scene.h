// What the scene shows: the tables it is made from, and which boxes, titles and gates get a
// line. The scene writer and the preview share these rules.
#pragma once

#include "types.h"

#include <cstdint>

namespace ks {

struct TScene {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  const TSectors &Sectors;
};

inline bool Drawn(const TSector &sector) {
  return sector.Present && sector.Box.Enabled;
}

// A title is written only for a sector whose box is drawn.
inline bool TitleWritten(const TSector &sector) {
  return Drawn(sector) && sector.Title.Enabled;
}

// A flag set for a gate on the grid's edge has no neighbour to point at.
inline bool GateWritten(const TScene &scene, std::int32_t c, std::int32_t r,
                        const TGateSide &side) {
  if (!InGalaxy(scene.Settings, c, r))
    return false;
  const TSector &sector = scene.Sectors(r, c);
  return Drawn(sector) && (sector.*side.Gate).Enabled &&
         InGalaxy(scene.Settings, c + side.ToCol, r + side.ToRow);
}

// Rows top first, and within a row columns west to east, as every writer visits them.
template <class Visit> void EachSector(const TScene &scene, Visit visit) {
  for (std::int32_t r = 1; r <= scene.Settings.GalaxyRows; ++r)
    for (std::int32_t c = 1; c <= scene.Settings.GalaxyCols; ++c)
      visit(scene.Sectors(r, c), c, r);
}

} // namespace ks
