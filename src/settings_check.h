// The settings check: every key of the settings file that a run reads otherwise than its
// writer probably meant, or that stops a run, each at its line.
#pragma once

#include "findings.h"
#include "ini_file.h"

#include <cstdint>
#include <string_view>

namespace ks {

// settingsPath names the file in the findings; found says whether there is one.
TFindings CheckSettings(const IniFile &file, std::string_view settingsPath, bool found);

// The files that a run writes, as their paths read: a picture that names the scene's file, or
// either named as the map or the settings file, which a run refuses to write.
TFindings CheckOutputs(const IniFile &file, std::string_view settingsPath,
                       std::string_view mapPath);

// The galaxy's columns and rows as a run reads them, 24 x 20 when its value stops a run.
std::pair<std::int32_t, std::int32_t> CheckedGalaxy(const IniFile &file);

} // namespace ks
