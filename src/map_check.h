// The map check: every problem of a parsed map that stops a run or that a run passes over
// without a word, each at its line and column, and the survey of its sectors and gates.
#pragma once

#include "findings.h"
#include "map_survey.h"
#include "universe_parse.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace ks {

struct TMapCheck {
  TMapSurvey Survey;
  TFindings Findings; // in the map's order
};

// What of the settings the check reads by: the configured galaxy, in columns and rows, and
// whether the map is read as the game writes it.
struct TMapReading {
  std::int32_t GalaxyCols = MaxCols;
  std::int32_t GalaxyRows = MaxRows;
  bool GameMaps = false;
  bool Partial = false; // the tree ends at a fault of the map: where gates lead is not known
};

// mapFile names the map in the findings. treeDone, where given, is called once the tree is no
// longer looked at (before the links between gates are checked), so that it can be let go.
TMapCheck CheckUniverse(const UniverseTree &tree, std::string_view mapFile,
                        const TMapReading &reading, const std::function<void()> &treeDone = {});

// A malformed map as a finding: the parser's place and words.
TFinding XmlFaultFinding(const TXmlFault &fault, std::string_view mapFile);

// The findings of a parsed map: a malformed map's end with its fault, after those of what was
// parsed before it.
TMapCheck CheckParsedMap(const TParsedMap &parsed, std::string_view mapFile, TMapReading reading);
// The same, the tree let go as soon as the check is done with it: a map's findings may take as
// much memory as its tree.
TMapCheck CheckParsedMapLettingGo(TParsedMap &parsed, std::string_view mapFile,
                                  TMapReading reading);

} // namespace ks
