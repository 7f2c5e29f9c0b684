// Grid layout: the names and positions of every sector of the used grid; which of them are drawn
// is the selection's (scene.h).
#pragma once

#include "types.h"

#include <string>

namespace ks {

// Column padded with fill to two characters, then the row padded with "0".
std::string SectorCode(std::int32_t column, std::int32_t row, char fill);
// Every flag is false; a cell outside the used grid keeps no name and no position.
TSectors LayoutGrid(const TSettings &settings);

// The distance between neighbouring boxes, rounded down: the extent shared among the sectors.
struct TGridStep {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};
TGridStep GridStep(const TSettings &settings);

// Where the box of a column and row stands (X east, Y north), on the grid or beyond it.
struct TBoxPlace {
  std::int64_t X = 0;
  std::int64_t Y = 0;
};
TBoxPlace BoxPlace(const TSettings &settings, std::int64_t column, std::int64_t row);

} // namespace ks
