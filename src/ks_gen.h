// The scene writer: every byte of the body file comes from here.
#pragma once

#include "ks_const.h"

#include <ctime>
#include <string>
#include <string_view>

namespace ks {

struct TScene {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  const TSectors &Sectors;
};

// "dd-mm-yyyy  hh:nn:ss"
std::string GenerationStamp(const std::tm &local);
std::string RotationText(double value);

// Each writer appends to out and numbers its object lines from objectNo.
void WriteBoxes(std::string &out, const TScene &scene, std::int32_t &objectNo);
void WriteTitles(std::string &out, const TScene &scene, std::int32_t &objectNo);
void WriteGates(std::string &out, const TScene &scene, std::int32_t &objectNo);
void WriteStdMapComment(std::string &out, const TScene &scene);
void WriteSectMapComment(std::string &out, const TScene &scene);
void WriteBody(std::string &out, const TScene &scene, std::string_view mapPath,
               std::string_view stamp);

// The picture of what WriteBody writes, as an SVG file: north up, one shape per object line.
void WritePreview(std::string &out, const TScene &scene, std::string_view mapPath);
// Text as XML character data: markup characters escaped, and every byte that is no valid
// UTF-8 or no XML character (control characters included) shown as U+FFFD.
std::string XmlText(std::string_view text);

} // namespace ks
