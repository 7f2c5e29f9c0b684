// libFuzzer entry: settings and map from one input, the whole run in memory, and the map check
// of the same input (with its picture where the settings name one), which must find an error
// exactly when the run stops.
#include "pipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const ks::fuzz::TOutcome outcome = ks::fuzz::RunPipeline(input);
  // A run that ends well has written a whole scene: its lines all end with CR LF.
  if (outcome.End == "Done." && !outcome.Scene.ends_with("\r\n"))
    std::abort();
  // A picture, when one is asked for, is a whole document.
  if (!outcome.Preview.empty() && !outcome.Preview.ends_with("</svg>\n"))
    std::abort();
  // Running out of memory is no fault of the input.
  if (outcome.End.starts_with("EOutOfMemory"))
    return 0;
  // The check's picture costs as much as the rest: only inputs whose settings name a picture get
  // it.
  const ks::fuzz::TCheckOutcome check = ks::fuzz::CheckPipeline(
      input, ks::fuzz::SplitInput(input).Settings.find("Preview") != std::string_view::npos);
  if (check.End == "Done." && !check.RefusedOutput && check.Errors != (outcome.End != "Done."))
    std::abort();
  if (check.End == "Done." && !check.Picture.empty() && !check.Picture.ends_with("</svg>\n"))
    std::abort();
  return 0;
}
