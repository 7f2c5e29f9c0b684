// What the map check finds, one finding per line in the form that editors and CI logs read:
// PATH:LINE:COLUMN: error|warning|note: TEXT.
#pragma once

#include "console.h"
#include "map_survey.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

enum class Severity { Error, Warning, Note };

// The file that findings are about, one copy shared by all of them: a map's may be millions.
class TFileName {
public:
  TFileName() : TFileName(std::string_view()) {}
  TFileName(std::string_view name) : name_(std::make_shared<const std::string>(name)) {}
  TFileName(const char *name) : TFileName(std::string_view(name)) {}
  TFileName(const std::string &name) : TFileName(std::string_view(name)) {}
  const std::string &Text() const { return *name_; }
  bool SameAs(const TFileName &other) const { return name_ == other.name_; }

private:
  std::shared_ptr<const std::string> name_;
};

struct TFinding {
  Severity Level = Severity::Error;
  TFileName File; // as the user gave it (the map) or the settings file's own path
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
