// The settings stage: the section "system" of the settings file into TSettings, and the
// standard map section into TStdMapCells.
#pragma once

#include "console.h"
#include "ini_file.h"
#include "types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ks {

struct TConfig {
  TSettings Settings;
  TStdMapCells StdMapCells;
};

TSelectMode ParseMode(std::string_view text);
TConfig ReadSettings(const IniFile &settingsFile, std::string_view mapPath, Console &console);
void ReadStdMap(const IniFile &settingsFile, std::string_view section, TStdMapCells &cells);

// The galaxy's columns and rows as a run takes them; none when Galaxy is no two whole numbers.
std::optional<std::pair<std::int32_t, std::int32_t>> ReadGalaxy(const IniFile &settingsFile);
// The path that OutFile or Preview names, as a run reads it; empty when none.
std::string ReadPath(const IniFile &settingsFile, const char *key);
// Whether Check = Yes: the check's findings are shown during a run, even one that the settings
// stop.
bool ReadCheck(const IniFile &settingsFile);
// Whether GameMaps = Yes: maps are read as the game writes them.
bool ReadGameMaps(const IniFile &settingsFile);
// The key of a standard map row, "01" to "20".
std::string StdMapRowKey(int row);
// A blank, or an upper-case hexadecimal digit: what a standard map row may hold.
bool IsStdMapCell(char c);

} // namespace ks
