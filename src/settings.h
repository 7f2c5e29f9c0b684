// The settings stage: the section "system" of the settings file into TSettings, and the
// standard map section into TStdMapCells.
#pragma once

#include "console.h"
#include "ini_file.h"
#include "types.h"

#include <string_view>

namespace ks {

struct TConfig {
  TSettings Settings;
  TStdMapCells StdMapCells;
};

TSelectMode ParseMode(std::string_view text);
TConfig ReadSettings(const IniFile &settingsFile, std::string_view mapPath, Console &console);
void ReadStdMap(const IniFile &settingsFile, std::string_view section, TStdMapCells &cells);

} // namespace ks
