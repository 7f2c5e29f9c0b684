// The universe map reader: walks the parsed map and sets the flags of the sectors and gates in
// it by the selection rules.
#pragma once

#include "console.h"
#include "map_buffer.h"
#include "types.h"

#include <cstdint>
#include <string_view>

namespace ks {

class UniverseTree;

struct TSelection {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  Console &Warnings;
};

bool BoxWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool TitleWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool GateWanted(const TSelection &sel, std::int32_t column, std::int32_t row, std::int32_t mask);

// Parses the map, then walks it; mapName (UTF-8) only names the file in error messages.
void ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);
void WalkUniverse(const UniverseTree &tree, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);

} // namespace ks
