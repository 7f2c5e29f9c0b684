// The map check: every problem of a parsed map that stops a run or that a run passes over
// without a word, each at its line and column, and the survey of its sectors and gates.
#pragma once

#include "findings.h"
#include "map_survey.h"
#include "universe_parse.h"

#include <cstdint>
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

// mapFile names the map in the findings.
TMapCheck CheckUniverse(const UniverseTree &tree, std::string_view mapFile,
                        const TMapReading &reading);

// A malformed map as a finding: the parser's place and words.
TFinding XmlFaultFinding(const TXmlFault &fault, std::string_view mapFile);

// The findings of a parsed map: a malformed map's end with its fault, after those of what was
// parsed before it.
TMapCheck CheckParsedMap(const TParsedMap &parsed, std::string_view mapFile, TMapReading reading);

} // namespace ks
