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
#include "scene.h"
#include "scene_writer.h"
#include "settings.h"
#include "settings_check.h"
#include "text.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <tuple>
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
  if (help) {
    console.Line(Ansi("  Check:   ") + program +
                 Ansi(" --check <universe_xmap.xml>   (every problem of the map and the settings,"
                      " no file written)"));
    console.Line(Ansi("           ") + program +
                 Ansi(" --check <universe_xmap.xml> --picture <picture.svg>   (and its picture"
                      " with every problem marked)"));
  }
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
  if (args.size() == 4 && args[0] == "--check" &&
      (args[1] == "--picture" || args[2] == "--picture"))
    return Request::Check;
  if (args.size() != 1)
    return Request::Usage;
  const std::string &arg = args[0];
  if (arg == "-h" || arg == "--help" || (slashHelp && arg == "/?"))
    return Request::Help;
  return arg == "--version" ? Request::Version : Request::Run;
}

namespace {

void ShowOnErrorStream(const ConsoleText &line) {
  const ConsoleText text = line + Ansi(ConsoleLineEnd);
  WriteStandard(StdStream::Error, ErrorStreamText(text.Bytes), text.Shown);
}

// A run that waits for its turn says so, so that a stopped run that holds it is found.
void ShowWaiting(const std::string &folder, unsigned long holder) {
  ShowOnErrorStream(Ansi("Waiting for another run of Kestrin writing in \"") +
                    PathText(ShownFullPath(folder)) + Ansi("\"") +
                    Ansi(holder != 0 ? " (process " + std::to_string(holder) + ")." : "."));
}

// The hidden names that stay, whether the run succeeded or not.
void ShowLeft(const std::vector<TLeftName> &left) {
  for (const TLeftName &name : left)
    ShowOnErrorStream(
        Ansi("Cannot remove the hidden name \"") + PathText(ShownFullPath(name.Path)) +
        Ansi("\". " +
             (name.FolderMoved ? "Its folder was renamed or moved while the run replaced its files"
                               : SystemText(name.Error)) +
             "."));
}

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
MapBuffer ReadMap(const TMapSource &map, KeptLines kept = KeptLines::Every) {
  MapBuffer buffer = map.Text ? MapBuffer(*map.Text, ParserTreeRoom, kept)
                              : ReadMapFile(map.Path, ParserTreeRoom, kept);
  buffer.LeaveToProcessEnd(map.EndsProcess);
  return buffer;
}

// The longer list keeps its memory: a map's findings may run into millions.
void Append(TFindings &to, TFindings from) {
  if (to.size() < from.size()) {
    from.insert(from.begin(), std::make_move_iterator(to.begin()),
                std::make_move_iterator(to.end()));
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// What the map step is asked for: the reading, and whether the map is checked.
struct TMapAsk {
  TMapReading Reading;
  bool Check = false;     // the map's survey and findings
  bool KeepFault = false; // parsed as the check parses: a malformed map is a finding, its tree
                          // kept up to its fault
  bool KeepTree = true;   // else the checked map's tree is let go once the check is done with it
};

// The map read and parsed once, and checked when asked.
struct TMapRead {
  std::optional<UniverseTree> Tree; // the parsed map, up to its fault where it has one
  std::optional<TXmlFault> Fault;
  TMapSurvey Survey;
  TFindings Findings; // those given, then the map's
};

// The map step that a run and the check share. A run (console given) says that the map is
// parsed once it is.
TMapRead ReadMapStep(const TMapSource &map, const TMapAsk &ask, TFindings findings, Console *run) {
  // Without the check only a fault's place is asked for: few line ends are kept.
  const KeptLines kept = ask.Check ? KeptLines::Every : KeptLines::Overwritable;
  TParsedMap parsed = ask.KeepFault
                          ? ParseForCheck(ReadMap(map))
                          : TParsedMap{ParseUniverse(map.Path, ReadMap(map, kept)), std::nullopt};
  if (run && !parsed.Fault)
    run->Line("Parse file. Please wait...");
  TMapCheck check;
  if (ask.Check)
    check = ask.KeepTree ? CheckParsedMap(parsed, map.Path, ask.Reading)
                         : CheckParsedMapLettingGo(parsed, map.Path, ask.Reading);
  Append(findings, std::move(check.Findings));
  return {std::move(parsed.Tree), parsed.Fault, std::move(check.Survey), std::move(findings)};
}

// What the map stage of a run gives: what the map lists, and with Check or Preview its survey
// and the findings of the settings (Check only) and of the map.
struct TMapStage {
  TMapListing Listing;
  TMapSurvey Survey;
  TFindings Findings;
};

// With Check the findings are shown, a malformed map's too (up to its fault) before the run's
// report; the walk's warnings follow them.
TMapStage ReadMapStage(const TSettingsFile &settings, const IniFile &file, const TMapSource &map,
                       const TSettings &s, Console &console) {
  TMapRead read = ReadMapStep(
      map, {{s.GalaxyCols, s.GalaxyRows, s.GameMaps}, s.Check || !s.Preview.empty(), s.Check},
      s.Check ? CheckSettings(file, settings.Path, settings.Found) : TFindings{}, &console);
  if (s.Check)
    ShowFindings(read.Findings, read.Survey, console);
  if (read.Fault)
    throw XmlFaultError(map.Path, *read.Fault);
  TMapListing listing = WalkUniverse(*read.Tree, s, console);
  return {std::move(listing), std::move(read.Survey), std::move(read.Findings)};
}

// The findings of the settings and of the map as --check reads them, and the map's survey. A
// Galaxy that a run cannot read leaves the map checked on the default grid, as a note says.
// Without keepTree the map's tree is let go once checked.
TMapRead CheckSettingsAndMap(const TSettingsFile &settings, const IniFile &file,
                             const TMapSource &map, bool keepTree) {
  TFindings findings =
      During(Stage::Settings, [&] { return CheckSettings(file, settings.Path, settings.Found); });
  const std::pair<std::int32_t, std::int32_t> galaxy =
      During(Stage::Settings, [&] { return CheckedGalaxy(file); });
  if (!ReadGalaxy(file))
    if (const IniFile::Entry *entry = file.Find("system", "Galaxy"))
      findings.push_back({Severity::Note,
                          settings.Path,
                          {entry->Line, entry->Column},
                          "the map is checked on the default grid of " +
                              std::to_string(galaxy.first) + " x " + std::to_string(galaxy.second) +
                              ", since a run cannot read this Galaxy"});
  if (settings.Found)
    Append(findings, CheckOutputs(file, settings.Path, map.Path));
  SortByPlace(findings);
  return During(Stage::Map, [&] {
    return ReadMapStep(map,
                       {{galaxy.first, galaxy.second, ReadGameMaps(file)}, true, true, keepTree},
                       std::move(findings), nullptr);
  });
}

// With Check = Yes, settings that stop a run still get their findings shown first, with the
// map's; a failure of that listing leaves the run's own stop to be reported.
TConfig ReadSettingsShown(const TSettingsFile &settings, const IniFile &file, const TMapSource &map,
                          Console &console) {
  try {
    return ReadSettings(file, map.Path, console);
  } catch (...) {
    if (ReadCheck(file)) {
      try {
        const TMapRead checked = CheckSettingsAndMap(settings, file, map, false);
        ShowFindings(checked.Findings, checked.Survey, console);
      } catch (const FatalError &) {
      } catch (const StageError &) {
      }
    }
    throw;
  }
}

} // namespace

TOutputs BuildOutputs(const TSettingsFile &settings, const TMapSource &map, std::string_view stamp,
                      Console &console) {
  const IniFile file = During(Stage::Settings, [&] { return IniFile(settings.Text); });
  const TConfig config =
      During(Stage::Settings, [&] { return ReadSettingsShown(settings, file, map, console); });
  const TSettings &s = config.Settings;

  TSectors laidOut = During(Stage::Layout, [&] { return LayoutGrid(s); });
  TMapStage read =
      During(Stage::Map, [&] { return ReadMapStage(settings, file, map, s, console); });
  const TSectors sectors = During(Stage::Map, [&] {
    return SelectObjects(std::move(laidOut), s, config.StdMapCells, read.Listing);
  });

  TOutputs outputs{s.OutFile, {}, s.Preview, {}, std::move(read.Survey), std::move(read.Findings)};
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

namespace {

void ShowChecked(const TMapRead &checked, Console &console) {
  ShowFindings(checked.Findings, checked.Survey, console);
  // The findings are the check's whole outcome.
  During(Stage::Map, [&] {
    if (const SysError error = console.WriteError(); error != 0)
      throw RunError("EWriteError", "Cannot write the findings. " + SystemText(error));
  });
}

// The picture of a check: the map's sectors and gates as the settings select them, also those
// where a run would stop, with every finding marked. What the settings cannot give is the
// default; the grid and the reading are those of the check.
std::string CheckPicture(const IniFile &file, const TMapSource &map, const TMapRead &checked) {
  std::ostringstream unseen; // the findings say what a run would print
  Console quiet(unseen);
  TConfig config;
  try {
    config = ReadSettings(file, map.Path, quiet);
  } catch (const FatalError &) {
    config = ReadSettings(IniFile(""), map.Path, quiet);
  } catch (const RunError &) {
    config = ReadSettings(IniFile(""), map.Path, quiet);
  }
  TSettings &s = config.Settings;
  std::tie(s.GalaxyCols, s.GalaxyRows) = CheckedGalaxy(file);
  s.GameMaps = ReadGameMaps(file);
  const TSectors sectors =
      SelectObjects(LayoutGrid(s), s, config.StdMapCells,
                    checked.Tree ? WalkForPicture(*checked.Tree, s) : TMapListing());
  std::string svg;
  WritePreview(svg, {s, config.StdMapCells, sectors}, map.Path, checked.Survey, checked.Findings);
  return svg;
}

} // namespace

bool CheckFiles(const TSettingsFile &settings, const TMapSource &map, Console &console,
                std::string *picture) {
  const IniFile file = During(Stage::Settings, [&] { return IniFile(settings.Text); });
  // Only the picture looks at the tree again.
  const TMapRead checked = CheckSettingsAndMap(settings, file, map, picture != nullptr);
  ShowChecked(checked, console);
  if (picture)
    *picture = During(Stage::Writer, [&] { return CheckPicture(file, map, checked); });
  return HasErrors(checked.Findings);
}

namespace {

// A copy of the program whose name ends in "-check" (kestrin-check.exe), for players who drag a
// map onto it: it checks the map and writes the picture of the check beside it, with the
// settings of the program it is named after (kestrin.ini).
constexpr std::string_view CheckSuffix = "-check";

bool ChecksByName(std::string_view exePath) {
  const std::string name = ChangeFileExt(FileName(exePath), "");
  return name.size() > CheckSuffix.size() &&
         SameIgnoringCase(std::string_view(name).substr(name.size() - CheckSuffix.size()),
                          CheckSuffix);
}

// The settings file beside the program, if there is one.
TSettingsFile ReadSettingsFile(const std::string &exePath) {
  std::string path = ChangeFileExt(exePath, "");
  if (ChecksByName(exePath))
    path.resize(path.size() - CheckSuffix.size());
  path += ".ini";
  std::optional<std::string> text = ReadFileIfExists(path);
  const bool found = text.has_value();
  return {path, found, std::move(text).value_or("")};
}

// Replaces the files that a run or a check writes, never one that it reads, and says which
// names it had to leave.
void ReplaceShown(const std::vector<TNewFile> &files, const TMapSource &map,
                  const TSettingsFile &settings, const std::string &exePath) {
  TReplaceNotes notes{ShowWaiting, {}};
  const struct Said {
    const TReplaceNotes &Notes;
    ~Said() { ShowLeft(Notes.Left); }
  } said{notes};
  ReplaceFiles(files, {map.Path, settings.Path, exePath}, notes);
}

int RunRequest(const std::vector<std::string> &args, Console &console) {
  std::string ownPath;
  const bool byName = ExePath(ownPath) == 0 && ChecksByName(ownPath);
  Request request = ReadRequest(args, SlashHelp);
  if (byName && request == Request::Run)
    request = Request::Check;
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
  // --check MAP --picture FILE, or --check --picture FILE MAP; by name, a map alone and its
  // picture beside it
  const bool pictureFirst = args.size() == 4 && args[1] == "--picture";
  const bool alone = request == Request::Check && args.size() == 1;
  std::string picture = args.size() == 4 ? args[pictureFirst ? 2 : 3] : "";
  if (alone)
    picture = ChangeFileExt(args[0], std::string(CheckSuffix) + ".svg");
  // A console window that waits for Enter would hold the map's memory meanwhile.
  const TMapSource map{request == Request::Check && !pictureFirst && !alone ? args[1] : args.back(),
                       std::nullopt, !HoldWindowOpen(OwnConsole())};

  try {
    const std::string exePath = During(Stage::Driver, ProgramPath);
    if (!IsExistingFile(map.Path))
      throw FatalError("file not found.");
    if (request == Request::Run)
      console.Line(Ansi("Loading file ") + PathText(map.Path) + Ansi(". Please wait..."));
    const TSettingsFile settings =
        During(Stage::Settings, [&] { return ReadSettingsFile(exePath); });
    if (request == Request::Check) {
      std::string svg;
      const bool errors = CheckFiles(settings, map, console, picture.empty() ? nullptr : &svg);
      if (!picture.empty()) {
        During(Stage::Writer, [&] { ReplaceShown({{picture, svg}}, map, settings, exePath); });
        // A dragged map's picture is shown at once where the program has a window of its own.
        if (alone && HoldWindowOpen(OwnConsole()))
          OpenWithDefaultProgram(picture);
      }
      return errors ? 1 : 0;
    }

    const TOutputs outputs = BuildOutputs(settings, map, GenerationStamp(LocalNow()), console);
    During(Stage::Writer, [&] {
      std::vector<TNewFile> files{{outputs.SceneFile, outputs.Scene}};
      if (!outputs.PreviewFile.empty())
        files.push_back({outputs.PreviewFile, outputs.Preview});
      ReplaceShown(files, map, settings, exePath);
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
