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

int ShowUsage(Console &console) {
  console.Line("");
  console.Line(" Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml ");
  console.Line(" Kestrin, the galaxy map scene maker for modders.");
  console.Line("");
  console.Line(Ansi("  Use :   ") + PathText(FileName(ExePath())) + Ansi(" <universe_xmap.xml>"));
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

  // What the map's path is in the tool's 8-bit texts: messages and the scene.
  const std::string shownMap = AnsiText(mapPath);

  stage = Stage::Map;
  ReadUniverse(shownMap, readMap(), config.Settings, config.StdMapCells, sectors, console);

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
    if (!IsExistingFile(mapPath))
      throw FatalError("file not found.");
    console.Line(Ansi("Loading file ") + PathText(mapPath) + Ansi(". Please wait..."));

    stage = Stage::Settings;
    const std::string settingsPath = ChangeFileExt(ExePath(), ".ini");
    const std::string settingsText = ReadFileIfExists(settingsPath).value_or("");
    const TOutputs outputs = MakeFiles(
        settingsText, mapPath, [&] { return ReadMapFile(mapPath, ParserTreeRoom); },
        GenerationStamp(LocalNow()), console, stage);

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
