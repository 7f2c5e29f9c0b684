#include "run.h"

#include "errors.h"
#include "file_io.h"
#include "findings.h"
#include "interrupt.h"
#include "layout.h"
#include "map_check.h"
#include "map_file.h"
#include "map_survey.h"
#include "paths.h"
#include "platform.h"
#include "preview.h"
#include "replace_files.h"
#include "scene_writer.h"
#include "settings.h"
#include "settings_check.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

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

void ReportError(const RunError &error, Stage stage) {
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

void Report(const std::exception_ptr &failure, Stage stage) {
  try {
    std::rethrow_exception(failure);
  } catch (const RunError &error) {
    ReportError(error, stage);
  } catch (const std::bad_alloc &) {
    ReportError(RunError("EOutOfMemory", "Out of memory"), stage);
  } catch (const std::exception &error) {
    ReportError(RunError("Exception", error.what()), stage);
  }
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

// A failure of a step is reported at its stage; a problem in the input and an interrupt go on
// as they are.
template <class Step> decltype(auto) During(Stage stage, Step &&step) {
  try {
    return step();
  } catch (const FatalError &) {
    throw;
  } catch (const std::exception &) {
    throw StageError{stage, std::current_exception()};
  }
}

// The map's bytes, with the room that the parser's tree takes after them.
MapBuffer ReadMap(const TMapSource &map) {
  MapBuffer buffer =
      map.Text ? MapBuffer(*map.Text, ParserTreeRoom) : ReadMapFile(map.Path, ParserTreeRoom);
  buffer.LeaveToProcessEnd(map.EndsProcess);
  return buffer;
}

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

// Sets the flags of the sectors in the map; with Check or Preview also the survey and the
// findings of outputs, which Check shows.
void ReadMapStage(const TSettingsFile &settings, const IniFile &file, const TMapSource &map,
                  const TConfig &config, TSectors &sectors, TOutputs &outputs, Console &console) {
  const TSettings &s = config.Settings;
  if (!s.Check && s.Preview.empty()) {
    ReadUniverse(map.Path, ReadMap(map), s, config.StdMapCells, sectors, console);
    return;
  }
  if (s.Check)
    outputs.Findings = CheckSettings(file, settings.Path, settings.Found);
  const UniverseTree tree = s.Check ? ParseShown(map.Path, ReadMap(map), outputs.Findings, console)
                                    : ParseUniverse(map.Path, ReadMap(map));
  console.Line("Parse file. Please wait...");
  TMapCheck check = CheckUniverse(tree, map.Path, s.GalaxyCols, s.GalaxyRows);
  outputs.Survey = std::move(check.Survey);
  Append(outputs.Findings, std::move(check.Findings));
  if (s.Check)
    ShowFindings(outputs.Findings, outputs.Survey, console);
  WalkUniverse(tree, s, config.StdMapCells, sectors, console);
}

} // namespace

TOutputs BuildOutputs(const TSettingsFile &settings, const TMapSource &map, std::string_view stamp,
                      Console &console) {
  const IniFile file = During(Stage::Settings, [&] { return IniFile(settings.Text); });
  const TConfig config =
      During(Stage::Settings, [&] { return ReadSettings(file, map.Path, console); });
  const TSettings &s = config.Settings;

  TSectors sectors;
  During(Stage::Layout, [&] { LayoutGrid(s, sectors); });

  TOutputs outputs{s.OutFile, {}, s.Preview, {}, {}, {}};
  During(Stage::Map, [&] { ReadMapStage(settings, file, map, config, sectors, outputs, console); });

  During(Stage::Writer, [&] {
    console.Line("Create output file...");
    const TScene scene{s, config.StdMapCells, sectors};
    // The scene names the map in its 8-bit text; the picture is UTF-8 and names it as given.
    WriteBody(outputs.Scene, scene, AnsiText(map.Path), stamp);
    if (!s.Preview.empty()) {
      console.Line("Create preview file...");
      WritePreview(outputs.Preview, scene, map.Path, outputs.Survey, outputs.Findings);
    }
  });
  return outputs;
}

bool CheckFiles(const TSettingsFile &settings, const TMapSource &map, Console &console) {
  const IniFile file = During(Stage::Settings, [&] { return IniFile(settings.Text); });
  TFindings findings =
      During(Stage::Settings, [&] { return CheckSettings(file, settings.Path, settings.Found); });
  const std::pair<std::int32_t, std::int32_t> galaxy =
      During(Stage::Settings, [&] { return CheckedGalaxy(file); });

  return During(Stage::Map, [&] {
    TMapSurvey survey;
    TParsedMap parsed = ParseForCheck(ReadMap(map));
    if (parsed.Fault) {
      findings.push_back(XmlFaultFinding(*parsed.Fault, map.Path));
    } else {
      TMapCheck check = CheckUniverse(*parsed.Tree, map.Path, galaxy.first, galaxy.second);
      survey = std::move(check.Survey);
      Append(findings, std::move(check.Findings));
    }
    ShowFindings(findings, survey, console);
    return HasErrors(findings);
  });
}

namespace {

// The settings file beside the program, if there is one.
TSettingsFile ReadSettingsFile(const std::string &exePath) {
  const std::string path = ChangeFileExt(exePath, ".ini");
  std::optional<std::string> text = ReadFileIfExists(path);
  const bool found = text.has_value();
  return {path, found, std::move(text).value_or("")};
}

int RunRequest(const std::vector<std::string> &args, Console &console) {
  const Request request = ReadRequest(args, SlashHelp);
  switch (request) {
  case Request::Usage:
  case Request::Help:
    return ShowUsage(console, request == Request::Help);
  case Request::Version:
    console.Line("Kestrin " KESTRIN_VERSION);
    return 0;
  case Request::Run:
  case Request::Check:
    break;
  }
  // A console window that waits for Enter would hold the map's memory meanwhile.
  const TMapSource map{args.back(), std::nullopt, !HoldWindowOpen(OwnConsole())};

  try {
    const std::string exePath = During(Stage::Driver, ProgramPath);
    if (!IsExistingFile(map.Path))
      throw FatalError("file not found.");
    if (request == Request::Run)
      console.Line(Ansi("Loading file ") + PathText(map.Path) + Ansi(". Please wait..."));
    const TSettingsFile settings =
        During(Stage::Settings, [&] { return ReadSettingsFile(exePath); });
    if (request == Request::Check)
      return CheckFiles(settings, map, console) ? 1 : 0;

    const TOutputs outputs = BuildOutputs(settings, map, GenerationStamp(LocalNow()), console);
    During(Stage::Writer, [&] {
      std::vector<TNewFile> files{{outputs.SceneFile, outputs.Scene}};
      if (!outputs.PreviewFile.empty())
        files.push_back({outputs.PreviewFile, outputs.Preview});
      ReplaceFiles(files, {map.Path, settings.Path, exePath});
    });
    console.Line("Done.");
    return 0;
  } catch (const FatalError &error) {
    console.Line("");
    console.Line(Ansi("Error : ") + MessageText(error.what(), error.Shown));
  } catch (const StageError &failed) {
    Report(failed.Error, failed.At);
  } catch (const std::exception &) {
    Report(std::current_exception(), Stage::Driver);
  } catch (const Interrupted &interrupted) {
    EndAsSignal(interrupted.Signal);
  }
  EndIfInterrupted(); // a signal that came while a failure was cleaned up
  return 1;
}

} // namespace

int Run(const std::vector<std::string> &args) {
  Console console;
  const int exitCode = RunRequest(args, console);
  if (HoldWindowOpen(OwnConsole())) {
    console.Line("");
    console.Line("Press Enter to close this window.");
    WaitForEnter();
  }
  return exitCode;
}

} // namespace ks
