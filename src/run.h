// The driver: the stages of a run in order, the one place that turns failures into messages and
// exit codes, and the report.
#pragma once

#include "console.h"
#include "findings.h"
#include "map_buffer.h"
#include "map_survey.h"
#include "types.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// The stage that a run is in; the unhandled-error report shows it as its location.
enum class Stage : unsigned { Driver, Settings, Layout, Map, Writer };

struct TOutputs {
  TSettings Settings; // OutFile and Preview say where the bytes go
  std::string Scene;
  std::string Preview; // empty when no picture is asked for
  // What the map holds and what the check finds in it and in the settings; filled only when
  // Check or Preview asks for them.
  TMapSurvey Survey;
  TFindings Findings;
};

// The settings file as the findings name it, and whether there is one.
struct TSettingsFile {
  std::string Path = "kestrin.ini";
  bool Found = true;
};

// The run from the settings text and the map to the bytes of the scene and the picture, in
// memory; readMap is called once, in the map stage. stage follows the run.
TOutputs MakeFiles(std::string_view settingsText, std::string_view mapPath,
                   const std::function<MapBuffer()> &readMap, std::string_view stamp,
                   Console &console, Stage &stage, const TSettingsFile &settingsFile = {});

// The map check alone: the findings of the settings and the map, and the summary; no file is
// written. The result says whether there is an error.
bool CheckFiles(std::string_view settingsText, const TSettingsFile &settingsFile,
                std::string_view mapPath, const std::function<MapBuffer()> &readMap,
                Console &console, Stage &stage);

// What the command line asks for: the usage for a wrong count, the help (the usage and the
// check's line) for a help word ("-h", "--help" and, where slashHelp, "/?"), the version line,
// the check ("--check MAP"), or a run. ".\--help" still names a file.
enum class Request { Run, Usage, Help, Version, Check };
Request ReadRequest(const std::vector<std::string> &args, bool slashHelp);

// args are the command line's arguments after the program, paths in UTF-8; the result is the
// exit code.
int Run(const std::vector<std::string> &args);

} // namespace ks
