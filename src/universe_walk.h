// The universe map reader: walks the parsed map and sets the flags of the sectors and gates in
// it by the selection rules.
#pragma once

#include "console.h"
#include "map_buffer.h"
#include "types.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ks {

class UniverseTree;

struct TSelection {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  Console &Warnings;
};

// A sector or a gate element has at least so many attributes.
inline constexpr std::size_t MinAttributes = 7;

// A gate's code in the map, as a digit or a word; the Xenon gate leads to no neighbour.
struct TGateCode {
  std::string_view Digit;
  std::string_view Word;
  const TGateSide *Side;
};

inline constexpr TGateCode GateCodes[] = {
    {"0", "SS_WG_NORTH", &GateSides[SideU]}, {"1", "SS_WG_SOUTH", &GateSides[SideD]},
    {"2", "SS_WG_WEST", &GateSides[SideL]},  {"3", "SS_WG_EAST", &GateSides[SideR]},
    {"4", "SS_WG_XENON", nullptr},
};

// The code that an "s" value names, letter case ignored; null for none.
const TGateCode *FindGateCode(std::string_view s);

bool BoxWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool TitleWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool GateWanted(const TSelection &sel, std::int32_t column, std::int32_t row, std::int32_t mask);

// Parses the map, then walks it; mapName only names the file in error messages.
void ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);
void WalkUniverse(const UniverseTree &tree, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);

} // namespace ks
