// The whole run in memory, as the fuzz target and the regression tests of its findings drive it.
#pragma once

#include "ks_const.h"
#include "ks_gen.h"
#include "ks_init.h"
#include "ks_utils.h"
#include "ks_xml.h"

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
    const TConfig config = ReadSettings(IniFile(parts.Settings), MapName, console);
    TSectors sectors;
    LayoutGrid(config.Settings, sectors);
    ReadUniverse(MapName, MapBuffer(parts.Map), config.Settings, config.StdMapCells, sectors,
                 console);
    WriteBody(outcome.Scene, {config.Settings, config.StdMapCells, sectors}, MapName, Stamp);
    outcome.End = "Done.";
  } catch (const FatalError &error) {
    outcome.End = std::string("Error : ") + error.what();
  } catch (const RunError &error) {
    outcome.End = error.Kind + ": " + error.what();
  }
  outcome.Console = out.str();
  return outcome;
}

} // namespace ks::fuzz
