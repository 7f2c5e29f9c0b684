// The driver: command line, the four stages in order, and the one place that turns
// failures into messages and exit codes.
#include "ks_const.h"
#include "ks_gen.h"
#include "ks_init.h"
#include "ks_utils.h"
#include "ks_xml.h"

#include <cstdio>
#include <iostream>
#include <new>
#include <vector>

namespace {

using namespace ks;

// Returns the exit code: a wrong number of arguments shows the usage and still counts as success.
int ShowUsage(Console &console) {
  console.Line("");
  console.Line(" Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml ");
  console.Line(" Kestrin, the galaxy map scene maker for modders.");
  console.Line("");
  console.Line("  Use :   " + FileName(ExePath()) + " <universe_xmap.xml>");
  console.Line("");
  return 0;
}

// The stage that failed, shown as the location in the report.
enum Stage : unsigned { StageDriver, StageSettings, StageLayout, StageMap, StageWriter };

// Standard output is flushed first so that the progress lines come before the report on the error
// stream. The stage becomes eight hexadecimal digits, so a failure in StageMap reads "at
// 00000003".
void Report(const RunError &error, Stage stage) {
  std::cout.flush();
  std::string message = error.what();
  if (message.empty() || message.back() != '.')
    message += '.';
  char at[16];
  std::snprintf(at, sizeof at, "%08X", static_cast<unsigned>(stage));
  const std::string eol(ConsoleLineEnd);
  std::cerr << ErrorStreamText("Exception " + error.Kind + " in module " + FileName(ExePath()) +
                               " at " + at + "." + eol + message + eol + eol);
  std::cerr.flush();
}

int Run(int argc, char **argv) {
  Console console(std::cout);
  if (argc != 2)
    return ShowUsage(console);
  const std::string mapPath = argv[1];

  // Lives outside the try block so that the handlers can see how far the run came; each step must
  // set it before its first call that may throw.
  Stage stage = StageDriver;
  try {
    if (!IsExistingFile(mapPath))
      throw FatalError("file not found.");
    console.Line("Loading file " + mapPath + ". Please wait...");

    stage = StageSettings;
    // A missing settings file reads as empty text and does not stop the run.
    const std::string settingsText =
        ReadFileIfExists(ChangeFileExt(ExePath(), ".ini")).value_or("");
    const TConfig config = ReadSettings(IniFile(settingsText), mapPath, console);

    stage = StageLayout;
    // LayoutGrid works on the sectors before ReadUniverse gets the same object, so the two stages
    // cannot change places.
    TSectors sectors;
    LayoutGrid(config.Settings, sectors);

    stage = StageMap;
    ReadUniverse(mapPath, ReadMapFile(mapPath), config.Settings, config.StdMapCells, sectors,
                 console);

    stage = StageWriter;
    console.Line("Create output file...");
    const TScene tables{config.Settings, config.StdMapCells, sectors};
    // Both texts are built in memory before ReplaceFiles is called, so a failure while composing
    // either one comes before any file is replaced.
    std::string scene;
    WriteBody(scene, tables, mapPath, GenerationStamp(LocalNow()));
    std::vector<TNewFile> files{{config.Settings.OutFile, scene}};
    std::string preview;
    if (!config.Settings.Preview.empty()) {
      console.Line("Create preview file...");
      WritePreview(preview, tables, mapPath);
      // Handed over together with the scene, in one call, and only when the settings name a
      // preview file.
      files.push_back({config.Settings.Preview, preview});
    }
    ReplaceFiles(files);
    console.Line("Done.");
    return 0;
  } catch (const FatalError &error) {
    console.Line("");
    console.Line(std::string("Error : ") + error.what());
  } catch (const RunError &error) {
    Report(error, stage);
  } catch (const std::bad_alloc &) {
    // bad_alloc is itself a std::exception, so its handler must stand before the general one to
    // keep its own kind and message.
    Report(RunError("EOutOfMemory", "Out of memory"), stage);
  } catch (const std::exception &error) {
    Report(RunError("Exception", error.what()), stage);
  }
  // Every handler above falls through to here, so each caught failure ends with exit code 1.
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  ks::PreparePlatform();
  return Run(argc, argv);
}
