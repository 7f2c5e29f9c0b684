#include "run.h"

#include "errors.h"
#include "file_io.h"
#include "findings.h"
#include "interrupt.h"
#include "layout.h"
#include "map_survey.h"
#include "platform.h"
#include "preview.h"
#include "replace_files.h"
#include "scene_writer.h"
#include "settings.h"
#include "text.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <cstdio>
#include <iostream>
#include <new>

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

int ShowUsage(Console &console) {
  console.Line("");
  console.Line(" Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml ");
  console.Line(" Kestrin, the galaxy map scene maker for modders.");
  console.Line("");
  console.Line(Ansi("  Use :   ") + PathText(ProgramFile()) + Ansi(" <universe_xmap.xml>"));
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
  if (args.size() != 1)
    return Request::Usage;
  const std::string &arg = args[0];
  if (arg == "-h" || arg == "--help" || (slashHelp && arg == "/?"))
    return Request::Usage;
  return arg == "--version" ? Request::Version : Request::Run;
}

TOutputs MakeFiles(std::string_view settingsText, std::string_view mapPath,
                   const std::function<MapBuffer()> &readMap, std::string_view stamp,
                   Console &console, Stage &stage) {
  stage = Stage::Settings;
  const TConfig config = ReadSettings(IniFile(settingsText), mapPath, console);

  stage = Stage::Layout;
  TSectors sectors;
  LayoutGrid(config.Settings, sectors);

  // What the map's path is in the scene's 8-bit text; messages show it in both forms.
  const std::string shownMap = AnsiText(mapPath);

  stage = Stage::Map;
  ReadUniverse(mapPath, readMap(), config.Settings, config.StdMapCells, sectors, console);

  stage = Stage::Writer;
  TOutputs outputs{config.Settings, {}, {}};
  console.Line("Create output file...");
  const TScene scene{config.Settings, config.StdMapCells, sectors};
  WriteBody(outputs.Scene, scene, shownMap, stamp);
  if (!config.Settings.Preview.empty()) {
    console.Line("Create preview file...");
    // The picture is UTF-8: it names the map as given, not in the ANSI code page.
    WritePreview(outputs.Preview, scene, mapPath, TMapSurvey{}, TFindings{});
  }
  return outputs;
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
    break;
  }
  const std::string &mapPath = args[0];

  Stage stage = Stage::Driver;
  try {
    const std::string exePath = ProgramPath();
    if (!IsExistingFile(mapPath))
      throw FatalError("file not found.");
    console.Line(Ansi("Loading file ") + PathText(mapPath) + Ansi(". Please wait..."));

    stage = Stage::Settings;
    const std::string settingsPath = ChangeFileExt(exePath, ".ini");
    const std::string settingsText = ReadFileIfExists(settingsPath).value_or("");
    const TOutputs outputs = MakeFiles(
        settingsText, mapPath, [&] { return ReadMapFile(mapPath, ParserTreeRoom); },
        GenerationStamp(LocalNow()), console, stage);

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
