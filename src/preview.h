// The picture of what the scene writer writes, as an SVG file that fits any window: north up,
// one shape per object line, the map's two-way links and the check's findings, hover texts on
// every sector and gate, and a legend.
#pragma once

#include "findings.h"
#include "map_survey.h"
#include "scene.h"

#include <string>
#include <string_view>

namespace ks {

// mapName is the map's path as given, in UTF-8; the picture shows its file name.
void WritePreview(std::string &out, const TScene &scene, std::string_view mapName,
                  const TMapSurvey &survey, const TFindings &findings);

} // namespace ks
