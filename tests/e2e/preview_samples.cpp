// Writes pictures of the example map for the browser check, with the map's survey read as the
// map check reads it and findings made by hand: the map as it comes, every sector and gate of
// the grid, and titles moved onto the gate markers' places.
//   preview_samples MAP.xml FOLDER
#include "console.h"
#include "file_io.h"
#include "ini_file.h"
#include "layout.h"
#include "map_file.h"
#include "preview.h"
#include "settings.h"
#include "survey_maker.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string Picture(const std::string &mapPath, const std::string &settings,
                    const ks::TMapSurvey &survey, const ks::TFindings &findings) {
  std::ostringstream sink;
  ks::Console console(sink);
  const ks::TConfig config = ks::ReadSettings(ks::IniFile(settings), mapPath, console);
  ks::TSectors sectors;
  ks::LayoutGrid(config.Settings, sectors);
  ks::ReadUniverse(mapPath, ks::ReadMapFile(mapPath, ks::ParserTreeRoom), config.Settings,
                   config.StdMapCells, sectors, console);
  std::string svg;
  ks::WritePreview(svg, {config.Settings, config.StdMapCells, sectors}, mapPath, survey, findings);
  return svg;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: preview_samples MAP.xml FOLDER\n";
    return 2;
  }
  const std::string map = argv[1], folder = argv[2];
  std::ifstream in(map, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ks::TMapSurvey survey = survey::FromMap(text.str());
  // An error on the first sector's first gate and a warning on the second sector.
  ks::TFindings findings;
  if (!survey.Sectors.empty() && !survey.Sectors[0].Gates.empty())
    findings.push_back({ks::Severity::Error, map, survey.Gates[0].Place,
                        "a one-way gate: the sector it leads to has no gate back", 0,
                        survey.Sectors[0].Gates[0]});
  if (survey.Sectors.size() > 1)
    findings.push_back(
        {ks::Severity::Warning, map, survey.Sectors[1].Place, "two sectors on one cell", 1});
  const std::pair<const char *, std::string> pictures[] = {
      {"map.svg", "[system]\nBox = Map\nTitle = Map\nGate = Map\n"},
      {"all.svg", "[system]\nBox = All\nTitle = All\nGate = All\n"},
      {"titles-on-gates.svg",
       "[system]\nBox = All\nTitle = All\nGate = All\nTtlShiftX = 0, 0\nTtlShiftY = 3600, -300\n"},
      {"small-galaxy.svg", "[system]\nGalaxy = 5, 5\nBox = Map\nTitle = Map\nGate = Map\n"},
  };
  for (const auto &[name, settings] : pictures) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << Picture(map, settings, survey, findings);
    if (!out)
      return 1;
  }
  return 0;
}
