// Writes pictures of the example map for the browser check, with the map's survey from the map
// check and findings made by hand: the map as it comes, every sector and gate of
// the grid, and titles moved onto the gate markers' places; the example map with a gate bent out
// of its pair and a name of wide letters, with the map check's findings; and a picture of a map
// written as the game writes its maps, with gates on no side of the grid, and one with a long
// link, each surveyed by the map check.
//   preview_samples MAP.xml FOLDER
#include "console.h"
#include "file_io.h"
#include "ini_file.h"
#include "layout.h"
#include "map_check.h"
#include "map_file.h"
#include "preview.h"
#include "settings.h"
#include "universe_parse.h"
#include "universe_walk.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::string Picture(const std::string &mapPath, const std::string &settings,
                    const ks::TMapSurvey &survey, const ks::TFindings &findings) {
  std::ostringstream sink;
  ks::Console console(sink);
  const ks::TConfig config = ks::ReadSettings(ks::IniFile(settings), mapPath, console);
  const ks::TSectors sectors =
      ks::SelectObjects(ks::LayoutGrid(config.Settings), config.Settings, config.StdMapCells,
                        ks::ReadUniverse(mapPath, ks::ReadMapFile(mapPath, ks::ParserTreeRoom),
                                         config.Settings, console));
  std::string svg;
  ks::WritePreview(svg, {config.Settings, config.StdMapCells, sectors}, mapPath, survey, findings);
  return svg;
}

// Sectors of the game's kind: gates of other models (code 25, gid 4 and 5) that lead far away
// and within their own sector, beside gates of the four sides.
constexpr std::string_view GameMap = R"(<universe>
  <o t="1" x="0" y="0" r="2" size="1" m="1" p="-1">
    <o t="18" s="3" x="0" y="0" z="0" gid="3" gx="1" gy="0" gtid="2" a="0" b="0" g="0"/>
    <o t="18" s="25" x="0" y="0" z="0" gid="5" gx="3" gy="2" gtid="4" a="0" b="0" g="0"/>
  </o>
  <o t="1" x="1" y="0" r="2" size="1" m="1" p="-1">
    <o t="18" s="2" x="0" y="0" z="0" gid="2" gx="0" gy="0" gtid="3" a="0" b="0" g="0"/>
    <o t="18" s="SS_WG_TJ_SOUTH" x="0" y="0" z="0" gid="1" gx="1" gy="1" gtid="0" a="0" b="0" g="0"/>
  </o>
  <o t="1" x="1" y="1" r="2" size="1" m="1" p="-1">
    <o t="18" s="21" x="0" y="0" z="0" gid="0" gx="1" gy="0" gtid="1" a="0" b="0" g="0"/>
    <o t="18" s="5" x="0" y="0" z="0" gid="4" gx="1" gy="1" gtid="5" a="0" b="0" g="0"/>
    <o t="18" s="6" x="0" y="0" z="0" gid="5" gx="1" gy="1" gtid="4" a="0" b="0" g="0"/>
  </o>
  <o t="1" x="3" y="2" r="2" size="1" m="1" p="-1">
    <o t="18" s="25" x="0" y="0" z="0" gid="4" gx="0" gy="0" gtid="5" a="0" b="0" g="0"/>
    <o t="18" s="25" x="0" y="0" z="0" gid="5" gx="2" gy="2" gtid="4" a="0" b="0" g="0"/>
  </o>
</universe>
)";

// A long link from x 2, y 3 to x 6, y 5, by the markers of x 4, y 4.
constexpr std::string_view LongLinkMap = R"(<universe>
  <o t="1" x="2" y="3" r="2" size="1" m="1" p="-1">
    <o t="18" s="3" x="0" y="0" z="0" gid="3" gx="6" gy="5" gtid="2" a="0" b="0" g="0"/>
  </o>
  <o t="1" x="4" y="4" r="2" size="1" m="1" p="-1"/>
  <o t="1" x="6" y="5" r="2" size="1" m="1" p="-1">
    <o t="18" s="2" x="0" y="0" z="0" gid="2" gx="2" gy="3" gtid="3" a="0" b="0" g="0"/>
  </o>
</universe>
)";

// The game's map read with GameMaps = Yes, its survey and findings from the map check.
bool WriteGameMapPicture(const std::string &folder, std::string_view text, std::string_view name,
                         std::int32_t cols, std::int32_t rows, std::string_view gates) {
  const std::string map = folder + "/" + std::string(name) + ".xml";
  std::ofstream(map, std::ios::binary) << text;
  const std::string settings =
      "[system]\nGalaxy = " + std::to_string(cols) + ", " + std::to_string(rows) +
      "\nBox = Map\nTitle = Map\nGate = " + std::string(gates) + "\nGameMaps = Yes\n";
  const ks::TParsedMap parsed = ks::ParseForCheck(ks::ReadMapFile(map, ks::ParserTreeRoom));
  if (!parsed.Tree)
    return false;
  const ks::TMapCheck check = ks::CheckUniverse(*parsed.Tree, map, {cols, rows, true});
  std::ofstream out(folder + "/" + std::string(name) + ".svg", std::ios::binary);
  out << Picture(map, settings, check.Survey, check.Findings);
  return static_cast<bool>(out);
}

// The example map with one gate bent to a sector that has no gate back, named in the widest
// letters, so that its arrow and its legend's longest row are checked.
bool WriteBentMapPicture(const std::string &example, const std::string &folder) {
  std::ostringstream read;
  read << std::ifstream(example, std::ios::binary).rdbuf();
  std::string text = read.str();
  const std::string_view pair = "gid=\"2\" gx=\"5\" gy=\"5\" gtid=\"3\"";
  const std::size_t at = text.find(pair);
  if (at == std::string::npos)
    return false;
  text.replace(at, pair.size(), "gid=\"2\" gx=\"7\" gy=\"5\" gtid=\"3\"");
  // Longer than the drawing is wide, so that the row's letters are sized to end at its edge.
  const std::string name = std::string(60, 'm') + std::string(60, 'W');
  const std::string map = folder + "/" + name + ".xml";
  std::ofstream(map, std::ios::binary) << text;
  const ks::TMapCheck check =
      ks::CheckParsedMap(ks::ParseForCheck(ks::ReadMapFile(map, ks::ParserTreeRoom)), map, {});
  std::ofstream out(folder + "/bent.svg", std::ios::binary);
  out << Picture(map, "[system]\nBox = Map\nTitle = Map\nGate = Map\n", check.Survey,
                 check.Findings);
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: preview_samples MAP.xml FOLDER\n";
    return 2;
  }
  const std::string map = argv[1], folder = argv[2];
  const ks::TMapSurvey survey =
      ks::CheckParsedMap(ks::ParseForCheck(ks::ReadMapFile(map, ks::ParserTreeRoom)), map, {})
          .Survey;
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
  return WriteGameMapPicture(folder, GameMap, "game-gates", 5, 4, "Map") &&
                 WriteGameMapPicture(folder, LongLinkMap, "long-link", 7, 6, "All") &&
                 WriteBentMapPicture(map, folder)
             ? 0
             : 1;
}
