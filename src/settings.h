// The settings stage: the section "system" of the settings file into TSettings, and the
// standard map section into TStdMapCells.
#pragma once

#include "console.h"
#include "ini_file.h"
#include "types.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ks {

struct TConfig {
  TSettings Settings;
  TStdMapCells StdMapCells;
};

// Every key of [system]: its name, its default as a run reads it, and how many whole numbers a
// list key needs (0 for the others). The run and the check read the keys through it.
struct TSettingKey {
  std::string_view Name;
  std::string_view Default;
  int Numbers = 0;
};
inline constexpr TSettingKey SettingKeys[] = {
    {"OutFile", "", 0},
    {"Debug", "0", 0},
    {"Galaxy", "24, 20", 2},
    {"SizeX", "-36500, 190200", 2},
    {"SizeY", "-84000, 54000", 2},
    {"SizeZ", "-9000, 24400", 2},
    {"Box", "All", 0},
    {"Title", "On", 0},
    {"TtlShiftX", "100, 0", 2},
    {"TtlShiftY", "3200, -700", 2},
    {"TtlShiftZ", "1200, 0", 2},
    {"TtlRotate", "0.02", 0},
    {"Gate", "", 0},
    {"GateL", "-3600, 0, -300", 3},
    {"GateR", "3600, 0, -300", 3},
    {"GateU", "0, 3600, -300", 3},
    {"GateD", "0, -3600, -300", 3},
    {"StdMap", "", 0},
    {"Preview", "", 0},
    {"Check", "", 0},
    {"GameMaps", "", 0},
};
// The key of a name in the table; any other name is a fault of the program.
const TSettingKey &SettingKey(std::string_view name);

// What a run stops with at a list key that lacks numbers: Error in param "KEY".
inline constexpr std::string_view ErrorInParam = "Error in param";

TSelectMode ParseMode(std::string_view text);
TConfig ReadSettings(const IniFile &settingsFile, std::string_view mapPath, Console &console);
// The start of the warning that ReadSettings gives for a Debug value that is no number: in
// Russian, the value follows.
ConsoleText DebugWarning();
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
