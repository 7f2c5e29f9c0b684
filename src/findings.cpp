#include "findings.h"

#include "utf.h"

#include <algorithm>

namespace ks {

namespace {

std::string Count(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::size_t CountOf(const TFindings &findings, Severity level) {
  return static_cast<std::size_t>(std::count_if(
      findings.begin(), findings.end(), [&](const TFinding &f) { return f.Level == level; }));
}

} // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n')
      shown += "\\n";
    else if (byte == '\r')
      shown += "\\r";
    else if ((byte < 32 && byte != '\t') || byte == 127) {
      static constexpr char Hex[] = "0123456789abcdef";
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string Quoted(std::string_view text) {
  return '"' + Escaped(text) + '"';
}

std::string_view SeverityWord(Severity level) {
  static constexpr std::string_view Words[] = {"error", "warning", "note"};
  return Words[static_cast<int>(level)];
}

void SortByPlace(TFindings &findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const TFinding &a, const TFinding &b) {
    return std::pair(a.Place.Line, a.Place.Column) < std::pair(b.Place.Line, b.Place.Column);
  });
}

ConsoleText FindingLine(const TFinding &finding) {
  std::string text(1, ':');
  text += std::to_string(finding.Place.Line) + ":" + std::to_string(finding.Place.Column) + ": ";
  text.append(SeverityWord(finding.Level)).append(": ").append(finding.Text);
  // Values from a UTF-8 settings file or map show their letters, as the run's messages do.
  const bool utf8 =
      std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; }) && IsUtf8(text);
  return PathText(finding.File) + (utf8 ? PathText(text) : Ansi(text));
}

void ShowFindings(const TFindings &findings, const TMapSurvey &survey, Console &console) {
  ConsoleLines lines(console);
  for (const TFinding &finding : findings)
    lines.Line(FindingLine(finding));
  lines.Line(Ansi(Count(survey.Sectors.size(), "sector", "sectors") + ", " +
                  Count(survey.Gates.size(), "gate", "gates") + ", " +
                  Count(TwoWayLinks(survey).size(), "two-way link", "two-way links") + ", " +
                  Count(CountOf(findings, Severity::Error), "error", "errors") + ", " +
                  Count(CountOf(findings, Severity::Warning), "warning", "warnings") + "."));
}

bool HasErrors(const TFindings &findings) {
  return CountOf(findings, Severity::Error) > 0;
}

} // namespace ks
