// The driver: the stages of a run in order, the one place that turns failures into messages and
// exit codes, and the report.
#pragma once

#include "console.h"
#include "findings.h"
#include "map_survey.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// The stage that a run is in; the unhandled-error report shows it as its location.
enum class Stage : unsigned { Driver, Settings, Layout, Map, Writer };

// A run-time failure (RunError, std::bad_alloc or another std::exception) with the stage that
// it ended; Run reports it.
struct StageError {
  Stage At;
  std::exception_ptr Error;
};

// The settings file as the findings name it, whether there is one, and its text.
struct TSettingsFile {
  std::string Path = "kestrin.ini";
  bool Found = true;
  std::string Text;
};

// The map: its path names it in messages; a map held in memory is not read from the path.
struct TMapSource {
  std::string Path;
  std::optional<std::string_view> Text;
  bool EndsProcess = false; // the process ends after the run, so its memory need not go back
};

// The bytes of the scene and the picture, and the paths that the settings give them.
struct TOutputs {
  std::string SceneFile;
  std::string Scene;
  std::string PreviewFile; // empty when no picture is asked for
  std::string Preview;
  // What the map holds and what the check finds in it and in the settings; filled only when
  // Check or Preview asks for them.
  TMapSurvey Survey;
  TFindings Findings;
};

// The run from the settings and the map to the bytes of the scene and the picture, in memory;
// the map is read once, in the map stage. Failures: FatalError, StageError, Interrupted.
TOutputs BuildOutputs(const TSettingsFile &settings, const TMapSource &map, std::string_view stamp,
                      Console &console);

// The map check alone: the findings of the settings and the map, and the summary; no file is
// written. With picture, also the bytes of the check's picture. The result says whether there is
// an error.
bool CheckFiles(const TSettingsFile &settings, const TMapSource &map, Console &console,
                std::string *picture = nullptr);

// What the command line asks for: the usage for a wrong count, the help (the usage and the
// check's line) for a help word ("-h", "--help" and, where slashHelp, "/?"), the version line,
// the check ("--check MAP", and "--picture FILE" after the map or before it), or a run.
// ".\--help" still names a file.
enum class Request { Run, Usage, Help, Version, Check };
Request ReadRequest(const std::vector<std::string> &args, bool slashHelp);

// args are the command line's arguments after the program, paths in UTF-8; the result is the
// exit code. A console window that the program opened for itself waits for Enter at the end.
int Run(const std::vector<std::string> &args);

} // namespace ks
