// Grid layout: names, positions and initial flags of every sector of the used grid.
#pragma once

#include "ks_const.h"

#include <string>

namespace ks {

// Column padded with fill to two characters, then the row padded with "0".
std::string SectorCode(std::int32_t column, std::int32_t row, char fill);
void LayoutGrid(const TSettings &settings, TSectors &sectors);

} // namespace ks
