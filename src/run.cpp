#include "run.h"

#include "errors.h"
#include "file_io.h"
#include "interrupt.h"
#include "layout.h"
#include "map_check.h"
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

int ShowUsage(Console &console) {
  console.Line("");
  console.Line(" Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml ");
  console.Line(" Kestrin, the galaxy map scene maker for modders.");
  console.Line("");
  console.Line(Ansi("  Use :   ") + PathText(FileName(ExePath())) +
               Ansi(" [--check] <universe_xmap.xml>"));
  console.Line("");
  return 0;
}

void Report(const RunError &error, Stage stage) {
  std::string message = error.what();
  if (message.empty() || message.back() != '.')
    message += '.';
  char at[16];
  std::snprintf(at, sizeof at, "%08X", static_cast<unsigned>(stage));
  const std::string eol(ConsoleLineEnd);
  const std::string text = "Exception " + error.Kind + " in module " +
                           AnsiText(FileName(ExePath())) + " at " + at + "." + eol + message + eol +
                           eol;
  WriteStandard(StdStream::Error, ErrorStreamText(text), TextFromAnsi(text));
}

} // namespace

Request ReadRequest(const std::vector<std::string> &args, bool slashHelp) {
  if (args.size() == 2 && args[0] == "--check")
    return Request::Check;
  if (args.size() != 1)
    return Request::Usage;
  const std::string &arg = args[0];
  if (arg == "-h" || arg == "--help" || (slashHelp && arg == "/?"))
    return Request::Usage;
  return arg == "--version" ? Request::Version : Request::Run;
}

namespace {

// The parse of a run whose findings are shown: a malformed map's finding comes before the
// run's report.
UniverseTree ParseShown(std::string_view mapPath, std::string_view shownMap, MapBuffer map,
                        TFindings &findings, Console &console) {
  TParsedMap parsed = ParseForCheck(std::move(map));
  if (parsed.Fault) {
    findings.push_back(XmlFaultFinding(*parsed.Fault, mapPath));
    ShowFindings(findings, {}, console);
    throw XmlFaultError(shownMap, *parsed.Fault);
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

  // What the map's path is in the tool's texts: messages, the scene and the picture.
  const std::string shownMap = AnsiText(mapPath);

  stage = Stage::Map;
  TOutputs outputs{config.Settings, {}, {}, {}, {}};
  const TSettings &s = config.Settings;
  if (!s.Check && s.Preview.empty()) {
    ReadUniverse(shownMap, readMap(), s, config.StdMapCells, sectors, console);
  } else {
    if (s.Check)
      outputs.Findings = CheckSettings(file, settingsFile.Path, settingsFile.Found);
    const UniverseTree tree =
        s.Check ? ParseShown(mapPath, shownMap, readMap(), outputs.Findings, console)
                : ParseUniverse(shownMap, readMap());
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
    WritePreview(outputs.Preview, scene, shownMap);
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
    return ShowUsage(console);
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
    if (!IsExistingFile(mapPath))
      throw FatalError("file not found.");
    if (!checkOnly)
      console.Line(Ansi("Loading file ") + PathText(mapPath) + Ansi(". Please wait..."));

    stage = Stage::Settings;
    const std::string settingsPath = ChangeFileExt(ExePath(), ".ini");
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
    ReplaceFiles(files, {mapPath, settingsPath, ExePath()});
    console.Line("Done.");
    return 0;
  } catch (const FatalError &error) {
    console.Line("");
    console.Line(std::string("Error : ") + error.what());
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
  // A signal that came while a failure was cleaned up.
  if (const int signal = InterruptSignal(); signal != 0)
    EndAsSignal(signal);
  return 1;
}

} // namespace ks
