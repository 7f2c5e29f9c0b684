#include "run.h"

#include "errors.h"
#include "file_io.h"
#include "findings.h"
#include "interrupt.h"
#include "layout.h"
#include "map_check.h"
#include "map_survey.h"
#include "platform.h"
#include "preview.h"
#include "replace_files.h"
#include "scene_writer.h"
#include "settings.h"
#include "settings_check.h"
#include "text.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <cstdio>
#include <iostream>
#include <new>
#include <optional>

namespace ks {

namespace {

// The program's own path names its settings file and is one of the files that a run reads.
std::string ProgramPath() {
  std::string path;
  if (const SysError error = ExePath(path); error != 0)
    throw RunError("EFOpenError",
                   "Cannot find the path of the running program. " + SystemText(error));
  return path;
}

// The program's file name, for the usage and the report.
std::string ProgramFile() {
  std::string path;
  return ExePath(path) == 0 ? FileName(path) : std::string(ProgramName);
}

// A help word also names the check; a wrong command line shows the usage without it.
int ShowUsage(Console &console, bool help) {
  console.Line("");
  console.Line(" Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml ");
  console.Line(" Kestrin, the galaxy map scene maker for modders.");
  console.Line("");
  const ConsoleText program = PathText(ProgramFile());
  console.Line(Ansi("  Use :   ") + program + Ansi(" <universe_xmap.xml>"));
  if (help)
    console.Line(Ansi("  Check:   ") + program +
                 Ansi(" --check <universe_xmap.xml>   (every problem of the map and the settings,"
                      " no file written)"));
  console.Line("");
  return 0;
}

// An error's message in both forms: a console window shows the letters of the paths and values
// in it.
ConsoleText MessageText(const char *bytes, const std::string &shown) {
  return shown.empty() ? Ansi(bytes) : ConsoleText{bytes, shown};
}

void Report(const RunError &error, Stage stage) {
  ConsoleText message = MessageText(error.what(), error.Shown);
  if (message.Bytes.empty() || message.Bytes.back() != '.')
    message = message + Ansi(".");
  char at[16];
  std::snprintf(at, sizeof at, "%08X", static_cast<unsigned>(stage));
  const ConsoleText eol = Ansi(ConsoleLineEnd);
  const ConsoleText text = Ansi("Exception " + error.Kind + " in module ") +
                           PathText(ProgramFile()) + Ansi(std::string(" at ") + at + ".") + eol +
                           message + eol + eol;
  WriteStandard(StdStream::Error, ErrorStreamText(text.Bytes), text.Shown);
}

} // namespace

Request ReadRequest(const std::vector<std::string> &args, bool slashHelp) {
  if (args.size() == 2 && args[0] == "--check")
    return Request::Check;
  if (args.size() != 1)
    return Request::Usage;
  const std::string &arg = args[0];
  if (arg == "-h" || arg == "--help" || (slashHelp && arg == "/?"))
    return Request::Help;
  return arg == "--version" ? Request::Version : Request::Run;
}

namespace {

// The parse of a run whose findings are shown: a malformed map's finding comes before the
// run's report.
UniverseTree ParseShown(std::string_view mapPath, MapBuffer map, TFindings &findings,
                        Console &console) {
  TParsedMap parsed = ParseForCheck(std::move(map));
  if (parsed.Fault) {
    findings.push_back(XmlFaultFinding(*parsed.Fault, mapPath));
    ShowFindings(findings, {}, console);
    throw XmlFaultError(mapPath, *parsed.Fault);
  }
  return std::move(*parsed.Tree);
}

void Append(TFindings &to, TFindings from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

TOutputs MakeFiles(std::string_view settingsText, std::string_view mapPath,
                   const std::function<MapBuffer()> &readMap, std::string_view stamp,
                   Console &console, Stage &stage, const TSettingsFile &settingsFile) {
  stage = Stage::Settings;
  const IniFile file(settingsText);
  const TConfig config = ReadSettings(file, mapPath, console);

  stage = Stage::Layout;
  TSectors sectors;
  LayoutGrid(config.Settings, sectors);

  // What the map's path is in the scene's 8-bit text; messages show it in both forms.
  const std::string shownMap = AnsiText(mapPath);

  stage = Stage::Map;
  TOutputs outputs{config.Settings, {}, {}, {}, {}};
  const TSettings &s = config.Settings;
  if (!s.Check && s.Preview.empty()) {
    ReadUniverse(mapPath, readMap(), s, config.StdMapCells, sectors, console);
  } else {
    if (s.Check)
      outputs.Findings = CheckSettings(file, settingsFile.Path, settingsFile.Found);
    const UniverseTree tree = s.Check ? ParseShown(mapPath, readMap(), outputs.Findings, console)
                                      : ParseUniverse(mapPath, readMap());
    console.Line("Parse file. Please wait...");
    TMapCheck check = CheckUniverse(tree, mapPath, s.GalaxyCols, s.GalaxyRows);
    outputs.Survey = std::move(check.Survey);
    Append(outputs.Findings, std::move(check.Findings));
    if (s.Check)
      ShowFindings(outputs.Findings, outputs.Survey, console);
    WalkUniverse(tree, s, config.StdMapCells, sectors, console);
  }

  stage = Stage::Writer;
  console.Line("Create output file...");
  const TScene scene{config.Settings, config.StdMapCells, sectors};
  WriteBody(outputs.Scene, scene, shownMap, stamp);
  if (!config.Settings.Preview.empty()) {
    console.Line("Create preview file...");
    // The picture is UTF-8: it names the map as given, not in the ANSI code page.
    WritePreview(outputs.Preview, scene, mapPath, outputs.Survey, outputs.Findings);
  }
  return outputs;
}

bool CheckFiles(std::string_view settingsText, const TSettingsFile &settingsFile,
                std::string_view mapPath, const std::function<MapBuffer()> &readMap,
                Console &console, Stage &stage) {
  stage = Stage::Settings;
  const IniFile file(settingsText);
  TFindings findings = CheckSettings(file, settingsFile.Path, settingsFile.Found);
  const auto [cols, rows] = CheckedGalaxy(file);

  stage = Stage::Map;
  TMapSurvey survey;
  TParsedMap parsed = ParseForCheck(readMap());
  if (parsed.Fault) {
    findings.push_back(XmlFaultFinding(*parsed.Fault, mapPath));
  } else {
    TMapCheck check = CheckUniverse(*parsed.Tree, mapPath, cols, rows);
    survey = std::move(check.Survey);
    Append(findings, std::move(check.Findings));
  }
  ShowFindings(findings, survey, console);
  return HasErrors(findings);
}

int Run(const std::vector<std::string> &args) {
  Console console;
  switch (ReadRequest(args, SlashHelp)) {
  case Request::Usage:
  case Request::Help:
    return ShowUsage(console, ReadRequest(args, SlashHelp) == Request::Help);
  case Request::Version:
    console.Line("Kestrin " KESTRIN_VERSION);
    return 0;
  case Request::Run:
  case Request::Check:
    break;
  }
  const bool checkOnly = ReadRequest(args, SlashHelp) == Request::Check;
  const std::string &mapPath = args.back();

  Stage stage = Stage::Driver;
  try {
    const std::string exePath = ProgramPath();
    if (!IsExistingFile(mapPath))
      throw FatalError("file not found.");
    if (!checkOnly)
      console.Line(Ansi("Loading file ") + PathText(mapPath) + Ansi(". Please wait..."));

    stage = Stage::Settings;
    const std::string settingsPath = ChangeFileExt(exePath, ".ini");
    const std::optional<std::string> settingsRead = ReadFileIfExists(settingsPath);
    const std::string settingsText = settingsRead.value_or("");
    const TSettingsFile settingsFile{settingsPath, settingsRead.has_value()};
    const auto readMap = [&] { return ReadMapFile(mapPath, ParserTreeRoom); };
    if (checkOnly)
      return CheckFiles(settingsText, settingsFile, mapPath, readMap, console, stage) ? 1 : 0;
    const TOutputs outputs = MakeFiles(settingsText, mapPath, readMap, GenerationStamp(LocalNow()),
                                       console, stage, settingsFile);

    std::vector<TNewFile> files{{outputs.Settings.OutFile, outputs.Scene}};
    if (!outputs.Settings.Preview.empty())
      files.push_back({outputs.Settings.Preview, outputs.Preview});
    ReplaceFiles(files, {mapPath, settingsPath, exePath});
    console.Line("Done.");
    return 0;
  } catch (const FatalError &error) {
    console.Line("");
    console.Line(Ansi("Error : ") + MessageText(error.what(), error.Shown));
  } catch (const RunError &error) {
    Report(error, stage);
  } catch (const std::bad_alloc &) {
    Report(RunError("EOutOfMemory", "Out of memory"), stage);
  } catch (const std::exception &error) {
    Report(RunError("Exception", error.what()), stage);
  } catch (const Interrupted &interrupted) {
    std::cout.flush();
    EndAsSignal(interrupted.Signal);
  }
  EndIfInterrupted(); // a signal that came while a failure was cleaned up
  return 1;
}

} // namespace ks
