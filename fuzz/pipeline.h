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

// FatalError and RunError are the run's own ends; any other exception escapes to the caller.
inline TOutcome RunPipeline(std::string_view input) {
  const TInput parts = SplitInput(input);
  std::ostringstream out;
  Console console(out);
  TOutcome outcome;
  try {
    TOutputs outputs = BuildOutputs({"kestrin.ini", true, std::string(parts.Settings)},
                                    {std::string(MapName), parts.Map}, Stamp, console);
    outcome.Scene = std::move(outputs.Scene);
    outcome.Preview = std::move(outputs.Preview);
    outcome.End = "Done.";
  } catch (const FatalError &error) {
    outcome.End = std::string("Error : ") + error.what();
  } catch (const StageError &failed) {
    try {
      std::rethrow_exception(failed.Error);
    } catch (const RunError &error) {
      outcome.End = error.Kind + ": " + error.what();
    }
  }
  outcome.Console = out.str();
  return outcome;
}

} // namespace ks::fuzz
