// What the scene shows: the tables it is made from, and which boxes, titles and gates get a
// line. The selection sets the flags by one rule; the scene writer and the preview read them.
#pragma once

#include "types.h"

#include <cstdint>

namespace ks {

struct TScene {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  const TSectors &Sectors;
};

// The one rule of the selection words: All takes every object, Map what the map lists, Std what
// the map lists and the standard map draws; On, Off and any other word take nothing.
bool Selected(TSelectMode mode, bool listed, bool inStdMap);

// The flags of the laid-out sectors by that rule, from what the map lists: a sector is present
// where the map lists it or Box = All; its box by Box (the standard map draws no box), its title
// by Title and each gate by Gate, within the galaxy. A gate that the map does not list is taken
// only where it has a neighbour; the Sect map block counts every gate flag, the gate writer only
// a gate with a neighbour.
TSectors SelectObjects(TSectors laidOut, const TSettings &settings, const TStdMapCells &stdMapCells,
                       const TMapListing &listing);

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
