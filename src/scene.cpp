/*
 * Switches each sector's box, title and gates on or off from the settings' modes, the map's
 * listing and the standard cells.
 */
#include "scene.h"

namespace ks {

bool Selected(TSelectMode mode, bool listed, bool inStdMap) {
  switch (mode) {
  case smAll:
    return true;
  case smMap:
    return listed;
  case smStd:
    return listed && inStdMap;
  default:
    return false;
  }
}

TSectors SelectObjects(TSectors sectors, const TSettings &s, const TStdMapCells &stdMapCells,
                       const TMapListing &listing) {
  for (std::int32_t r = 1; r <= MaxRows; ++r)
    for (std::int32_t c = 1; c <= MaxCols; ++c) {
      TSector &sector = sectors(r, c);
      const TListed &listed = listing(r, c);
      // InGalaxy takes the column first, the grids the row.
      const bool inGalaxy = InGalaxy(s, c, r);
      const std::int32_t cell = stdMapCells(r, c);
      // With false here, smStd enables no box, even for a listed sector with a nonzero cell.
      sector.Box.Enabled = inGalaxy && Selected(s.BoxMode, listed.Sector, false);
      sector.Present = listed.Sector || sector.Box.Enabled;
      sector.Title.Enabled = inGalaxy && Selected(s.TitleMode, listed.Sector, cell != 0);
      for (const TGateSide &side : GateSides) {
        // Under smAll, a gate whose neighbour lies outside the galaxy stays off unless the map
        // lists it.
        const bool gateListed = (listed.Gates & side.StdMapBit) != 0;
        (sector.*side.Gate).Enabled =
            inGalaxy && Selected(s.GateMode, gateListed, (cell & side.StdMapBit) != 0) &&
            (gateListed || InGalaxy(s, c + side.ToCol, r + side.ToRow));
      }
    }
  return sectors;
}

} // namespace ks
