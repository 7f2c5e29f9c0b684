// The scene writer: every byte of the scene file comes from here.
#pragma once

#include "scene.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace ks {

extern const std::string_view HeaderText;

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

} // namespace ks
