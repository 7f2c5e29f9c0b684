// What the map check finds, one finding per line in the form that editors and CI logs read:
// PATH:LINE:COLUMN: error|warning|note: TEXT.
#pragma once

#include "console.h"
#include "map_survey.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ks {

enum class Severity { Error, Warning, Note };

struct TFinding {
  Severity Level = Severity::Error;
  std::string File; // as the user gave it (the map) or the settings file's own path
  TPlace Place;
  std::string Text;
  // What it is about, for the picture: a sector (its index into TMapSurvey::Sectors) and,
  // for a gate, the gate (its index into TMapSurvey::Gates); NoIndex where it is neither.
  static constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);
  std::size_t Sector = NoIndex;
  std::size_t Gate = NoIndex;
  bool Lead = false; // about where its gate leads: the picture points from the gate to its target
};

using TFindings = std::vector<TFinding>;

// A value as the findings show it: in double quotes, its control characters written out (\x1b,
// \n), so that a map's text cannot drive the terminal or forge a line of its own.
std::string Quoted(std::string_view text);
std::string Escaped(std::string_view text);
// "error", "warning" or "note".
std::string_view SeverityWord(Severity level);
// In the order of their places; findings on one place keep their order.
void SortByPlace(TFindings &findings);

// "PATH:LINE:COLUMN: warning: TEXT", the path as the console shows paths.
ConsoleText FindingLine(const TFinding &finding);
// Each finding on its line, then one line that sums up the map and the findings.
void ShowFindings(const TFindings &findings, const TMapSurvey &survey, Console &console);
bool HasErrors(const TFindings &findings);

} // namespace ks
