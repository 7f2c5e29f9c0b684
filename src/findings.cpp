#include "findings.h"

#include "utf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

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

namespace {

bool Control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 32 && byte != '\t') || byte == 127;
}

void AppendEscaped(std::string &shown, std::string_view text) {
  // Most values hold no control character: taken whole.
  if (std::none_of(text.begin(), text.end(), Control)) {
    shown.append(text);
    return;
  }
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
}

} // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  AppendEscaped(shown, text);
  return shown;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  AppendEscaped(quoted, text);
  quoted.push_back('"');
  return quoted;
}

std::string_view SeverityWord(Severity level) {
  // Indexed by the enum's value, so the words must stay in the order of Severity's members.
  static constexpr std::string_view Words[] = {"error", "warning", "note"};
  return Words[static_cast<int>(level)];
}

// The findings come in a few runs that are each in order (those of the elements, then those of
// the links between gates): the runs are merged, each merge in one pass, so that a list of
// millions is neither copied whole nor moved about at random.
void SortByPlace(TFindings &findings) {
  const auto before = [](const TFinding &a, const TFinding &b) {
    return std::pair(a.Place.Line, a.Place.Column) < std::pair(b.Place.Line, b.Place.Column);
  };
  std::vector<std::size_t> runs{0}; // where each run begins
  for (std::size_t i = 1; i < findings.size(); ++i)
    if (before(findings[i], findings[i - 1]))
      runs.push_back(i);
  runs.push_back(findings.size());
  const auto at = [&](std::size_t i) { return findings.begin() + static_cast<std::ptrdiff_t>(i); };
  while (runs.size() > 2) {
    std::vector<std::size_t> merged;
    for (std::size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(at(runs[r]), at(runs[r + 1]), at(runs[r + 2]), before);
      merged.push_back(runs[r]);
    }
    if (runs.size() % 2 == 0)
      merged.push_back(runs[runs.size() - 2]);
    merged.push_back(findings.size());
    runs = std::move(merged);
  }
}

namespace {

// What follows the file's name in a finding's line: ":line:column: severity: ".
void AppendHead(std::string &head, const TFinding &finding) {
  std::array<char, 24> digits{};
  const auto number = [&](std::size_t value) {
    head.append(digits.data(), std::to_chars(digits.begin(), digits.end(), value).ptr);
  };
  head.push_back(':');
  number(finding.Place.Line);
  head.push_back(':');
  number(finding.Place.Column);
  head.append(": ").append(SeverityWord(finding.Level)).append(": ");
}

} // namespace

// Built in place: a finding may quote a value of megabytes.
ConsoleText FindingLine(const TFinding &finding) {
  std::string head;
  AppendHead(head, finding);
  // Values from a UTF-8 settings file or map show their letters, as the run's messages do.
  const std::string &text = finding.Text;
  const bool utf8 =
      std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; }) && IsUtf8(text);
  ConsoleText line = PathText(finding.File.Text());
  if (utf8) {
    line.Bytes += AnsiText(head + text);
    line.Shown.append(head).append(text);
  } else {
    line.Bytes.append(head).append(text);
    line.Shown += TextFromAnsi(head);
    line.Shown += TextFromAnsi(text);
  }
  return line;
}

namespace {

// A finding's line built straight into the console's block, its path as the console shows it
// given: the findings of a file share it, and a text of megabytes is not copied. A text with
// letters beyond ASCII is shown as FindingLine shows it.
void PutFinding(const TFinding &finding, const ConsoleText &path, std::string &head,
                ConsoleLines &lines) {
  const std::string &text = finding.Text;
  if (std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
    lines.Line(FindingLine(finding));
    return;
  }
  head.clear();
  AppendHead(head, finding);
  // ASCII reads alike in every code page.
  const std::string_view headText = head;
  lines.Part(path.Bytes, path.Shown);
  lines.Part(headText, headText);
  lines.Part(text, text);
  lines.EndLine();
}

} // namespace

void ShowFindings(const TFindings &findings, const TMapSurvey &survey, Console &console) {
  ConsoleLines lines(console);
  const TFileName *file = nullptr;
  ConsoleText path;
  std::string head;
  for (const TFinding &finding : findings) {
    if (file == nullptr || !file->SameAs(finding.File)) {
      file = &finding.File;
      path = PathText(file->Text());
    }
    PutFinding(finding, path, head, lines);
  }
  lines.Line(Ansi(Count(survey.Sectors.size(), "sector", "sectors") + ", " +
                  Count(survey.Gates.size(), "gate", "gates") + ", " +
                  Count(TwoWayLinks(survey).size(), "two-way link", "two-way links") + ", " +
                  Count(CountOf(findings, Severity::Error), "error", "errors") + ", " +
                  Count(CountOf(findings, Severity::Warning), "warning", "warnings") + "."));
}

// Warnings and notes do not count here.
bool HasErrors(const TFindings &findings) {
  return CountOf(findings, Severity::Error) > 0;
}

} // namespace ks
