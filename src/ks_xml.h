// The universe map reader: loads the map and sets the flags of the sectors and gates in it.
#pragma once

#include "ks_const.h"
#include "ks_utils.h"

#include <string>
#include <string_view>

namespace ks {

struct TSelection {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  Console &Warnings;
};

bool BoxWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool TitleWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool GateWanted(const TSelection &sel, std::int32_t column, std::int32_t row, std::int32_t mask);

// mapText is the file's bytes; mapName only names the file in error messages.
void ReadUniverse(std::string_view mapName, std::string mapText, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);

} // namespace ks
