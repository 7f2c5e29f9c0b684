// The whole run in memory, as the fuzz target and the regression tests of its findings drive it.
#pragma once

#include "console.h"
#include "errors.h"
#include "run.h"

#include <exception>
#include <sstream>
#include <string>
#include <string_view>

namespace ks::fuzz {

// One input holds both files: the settings text up to the first NUL byte, the map text after
// it. An input without a NUL is all map, so that a plain map file is a seed too.
struct TInput {
  std::string_view Settings;
  std::string_view Map;
};

inline TInput SplitInput(std::string_view input) {
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos)
    return {{}, input};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

struct TOutcome {
  std::string Console; // the lines the run printed, warnings included
  std::string End;     // "Done.", "Error : " and the message, or the report's kind and message
  std::string Scene;   // the scene bytes of a run that got to the end
  std::string Preview; // and its picture, when the settings ask for one
};

constexpr std::string_view MapName = "fuzz.xml";
constexpr std::string_view Stamp = "01-01-2000  00:00:00";

// How a run, or a stage of it, ends as text: "Done." when `step` returns, "Error : " and the
// message of a FatalError, or a RunError's kind and message. These are the run's own ends; any
// other exception escapes to the caller.
template <class Step> std::string EndOf(Step &&step) {
  try {
    try {
      step();
    } catch (const StageError &failed) {
      std::rethrow_exception(failed.Error);
    }
    return "Done.";
  } catch (const FatalError &error) {
    return std::string("Error : ") + error.what();
  } catch (const RunError &error) {
    return error.Kind + ": " + error.what();
  }
}

inline TOutcome RunPipeline(std::string_view input) {
  const TInput parts = SplitInput(input);
  std::ostringstream out;
  Console console(out);
  TOutcome outcome;
  outcome.End = EndOf([&] {
    TOutputs outputs = BuildOutputs({"kestrin.ini", true, std::string(parts.Settings)},
                                    {std::string(MapName), parts.Map}, Stamp, console);
    outcome.Scene = std::move(outputs.Scene);
    outcome.Preview = std::move(outputs.Preview);
  });
  outcome.Console = out.str();
  return outcome;
}

// The map check of the same input: whether it finds an error, its lines and, when asked, its
// picture.
struct TCheckOutcome {
  bool Errors = false;
  // An output that a run refuses to write when it replaces the files, a stop that the pipeline
  // does not reach.
  bool RefusedOutput = false;
  std::string Console;
  std::string End;     // "Done." unless the check itself failed
  std::string Picture; // the check's picture (--check --picture), when asked for
};

inline TCheckOutcome CheckPipeline(std::string_view input, bool picture = false) {
  const TInput parts = SplitInput(input);
  std::ostringstream out;
  Console console(out);
  TCheckOutcome outcome;
  outcome.End = EndOf([&] {
    outcome.Errors = CheckFiles({"kestrin.ini", true, std::string(parts.Settings)},
                                {std::string(MapName), parts.Map}, console,
                                picture ? &outcome.Picture : nullptr);
  });
  outcome.Console = out.str();
  outcome.RefusedOutput = outcome.Console.find(": a run refuses to write it") != std::string::npos;
  return outcome;
}

} // namespace ks::fuzz
