// The preview picture: one shape per object line, framed, escaped and plain.
#include "preview.h"
#include "preview_places.h"
#include "scene_grid.h"
#include "scene_writer.h"
#include "survey_maker.h"
#include "svg.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace grid;

// WriteBody takes the time as text; a fixed one keeps the scene the same on each run.
const std::string Stamp = "02-01-2024  03:04:05";

// The common form in which the scene's lines and the picture's shapes are compared. The defaulted
// comparison orders marks by x, then y, then label, and also supplies the equality that EXPECT_EQ
// needs.
struct Mark {
  long long x = 0, y = 0; // scene coordinates, Y to the north
  std::string label;
  auto operator<=>(const Mark &) const = default;
};

// Splits an object line at its semicolons and drops the blanks before each field. A field must
// hold something other than blanks: for an empty one find_first_not_of gives npos and substr
// throws.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ';');)
    fields.push_back(field.substr(field.find_first_not_of(' ')));
  return fields;
}

// X and Y of every object line in the section under heading; a title also gives the map's x
// and y, read from its name "1ccrr".
std::vector<Mark> SceneMarks(const std::string &scene, const std::string &heading) {
  std::vector<Mark> marks;
  std::istringstream in(scene);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // Scene lines end in CR LF and getline takes off the LF only. With the CR left on, no line
    // would equal its heading.
    line.pop_back(); // the CR
    // Each comment line switches the state: it opens the section if it is the wanted heading and
    // closes it otherwise, so a section ends where the next heading starts.
    if (line.starts_with("//"))
      inside = line == heading;
    else if (inside && line.starts_with("P ")) {
      const std::vector<std::string> f = Fields(line);
      Mark mark{std::stoll(f[4]), std::stoll(f[5]), ""};
      if (heading == "// Titles") {
        // Skips the two characters before the name. From 10203 the label becomes "1,2": column 02
        // and row 03 count from 1, the map's x and y from 0.
        const std::string name = f[2].substr(2);
        mark.label = std::to_string(std::stoi(name.substr(1, 2)) - 1) + "," +
                     std::to_string(std::stoi(name.substr(3, 2)) - 1);
      }
      marks.push_back(mark);
    }
  }
  // Sorted because the picture may hold its shapes in another order than the scene; PictureMarks
  // sorts the same way.
  std::sort(marks.begin(), marks.end());
  return marks;
}

// Reads a whole number. A missing attribute gives an empty text, on which stoll throws and so
// fails the test; a fraction would be cut off silently.
long long Attr(const pugi::xml_node &node, const char *name) {
  return std::stoll(node.attribute(name).value());
}

// Where each element of the class stands, turned back into scene coordinates.
std::vector<Mark> PictureMarks(const pugi::xml_document &svg, const std::string &kind) {
  std::vector<Mark> marks;
  const std::string path =
      "//*[@class='" + kind + "' or @class='" + kind + " map' or @class='" + kind + " empty']";
  for (const pugi::xpath_node &found : svg.select_nodes(path.c_str())) {
    const pugi::xml_node node = found.node();
    const std::string name = node.name();
    if (name == "rect")
      marks.push_back({Attr(node, "x") + Attr(node, "width") / 2,
                       -(Attr(node, "y") + Attr(node, "height") / 2), ""});
    else if (name == "circle")
      marks.push_back({Attr(node, "cx"), -Attr(node, "cy"), ""});
    else if (name == "text")
      marks.push_back({Attr(node, "x"), -Attr(node, "y"), node.child_value()});
    else
      ADD_FAILURE() << kind << " drawn as " << name;
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

// With the default survey and findings the picture is drawn from the grid alone: hover texts then
// have no line numbers and there are no problem marks.
std::string Preview(const Grid &grid, const std::string &mapPath = "maps/universe.xml",
                    const ks::TMapSurvey &survey = {}, const ks::TFindings &findings = {}) {
  std::string svg;
  ks::WritePreview(svg, grid.Scene(), mapPath, survey, findings);
  return svg;
}

// A parse error is recorded with EXPECT because ASSERT needs a function that returns void. The
// caller still gets the document, so further failures may follow the first.
pugi::xml_document Parse(const std::string &svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(svg.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  return doc;
}

// The rows come in document order, and tests pick them by index: 3 is the links, 4 the problems, 7
// the map name.
std::vector<std::string> LegendLines(const pugi::xml_document &svg) {
  std::vector<std::string> lines;
  for (const pugi::xpath_node &found : svg.select_nodes("//text[@class='legend']"))
    lines.push_back(found.node().child_value());
  return lines;
}

// A 5 x 4 grid with gate flags on its edges and sectors that are present but not drawn.
Grid MixedGrid() {
  // Draw and sectors take the row first and count from 1, so Draw(1, 2) is x 1, y 0 of the map.
  // Four sectors are drawn and three of them have titles.
  Grid grid;
  grid.settings.GalaxyCols = 5;
  grid.settings.GalaxyRows = 4;
  grid.Layout();
  ks::TSector &northWest = grid.Draw(1, 1);
  northWest.Title.Enabled = true;
  SetAllGates(northWest); // L and U lie on the edge
  ks::TSector &north = grid.Draw(1, 2);
  north.GateL.Enabled = north.GateD.Enabled = true;
  ks::TSector &middle = grid.Draw(2, 2);
  middle.Title.Enabled = middle.GateU.Enabled = middle.GateR.Enabled = true;
  // Present and with all its flags on, but not passed to Draw: it must add no box, title or gate
  // to the picture.
  ks::TSector &undrawn = grid.sectors(2, 3);
  undrawn.Present = undrawn.Title.Enabled = true;
  SetAllGates(undrawn);
  ks::TSector &southEast = grid.Draw(4, 5);
  southEast.Title.Enabled = true;
  SetAllGates(southEast); // R and D lie on the edge
  // The opposite case: the box and title are enabled while the sector is not marked present, and
  // again no shape may appear.
  ks::TSector &absent = grid.sectors(3, 1);
  absent.Box.Enabled = absent.Title.Enabled = true;
  return grid;
}

// The side and sector of every gate line of the scene, from its name "N ccrrCCRR" and its
// tail, as "east 2,3" with the map's x and y.
std::vector<std::string> SceneGates(const std::string &scene) {
  // Works through the section as SceneMarks does, but yields texts, so that the result can be
  // compared with what PictureGates reads from the hover texts.
  std::vector<std::string> gates;
  std::istringstream in(scene);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    line.pop_back();
    if (line.starts_with("//"))
      inside = line == "// Gates";
    else if (inside && line.starts_with("P ")) {
      // The first four digits name the gate's own sector and the last four are not needed. A name
      // starting 0203 on a line that ends in R gives "east 1,2".
      const std::string name = Fields(line)[2].substr(2);
      // The side is the last character of the line, which holds only because the CR has been
      // removed above.
      const char side = line.back();
      gates.push_back(std::string(side == 'L'   ? "west"
                                  : side == 'R' ? "east"
                                  : side == 'U' ? "north"
                                                : "south") +
                      " " + std::to_string(std::stoi(name.substr(0, 2)) - 1) + "," +
                      std::to_string(std::stoi(name.substr(2, 2)) - 1));
    }
  }
  // Equal texts are kept, so a gate that is drawn twice makes the lists differ.
  std::sort(gates.begin(), gates.end());
  return gates;
}

// An SVG viewer shows the title child of a shape as its tooltip. A shape without one gives an
// empty string.
std::string Hover(const pugi::xml_node &node) {
  return node.child("title").child_value();
}

// The same for the gate markers, from their hover texts "The east gate of x 2, y 3, ...".
std::vector<std::string> PictureGates(const pugi::xml_document &svg) {
  std::vector<std::string> gates;
  // The tail after the coordinates is optional here, so a marker is matched whether or not its
  // text says where the gate leads.
  const std::regex form("The (\\w+) gate of x (\\d+), y (\\d+)(, .*)?");
  for (const pugi::xpath_node &found : svg.select_nodes("//circle[@class='gate']")) {
    std::smatch m;
    // The match results point into this string, so it must be a variable that outlives them.
    const std::string hover = Hover(found.node());
    if (!std::regex_match(hover, m, form))
      ADD_FAILURE() << hover;
    else
      gates.push_back(m[1].str() + " " + m[2].str() + "," + m[3].str());
  }
  std::sort(gates.begin(), gates.end());
  return gates;
}

TEST(WritePreview, OneShapeForEachBoxTitleAndGateLineAtItsPosition) {
  const Grid grid = MixedGrid();
  std::string scene;
  ks::WriteBody(scene, grid.Scene(), "maps/universe.xml", Stamp);
  const pugi::xml_document svg = Parse(Preview(grid));

  const std::vector<Mark> boxes = SceneMarks(scene, "// Box");
  const std::vector<Mark> titles = SceneMarks(scene, "// Titles");
  ASSERT_EQ(boxes.size(), 4u);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(PictureMarks(svg, "sector"), boxes);
  EXPECT_EQ(PictureMarks(svg, "title"), titles);
  const std::vector<std::string> gates = SceneGates(scene);
  ASSERT_EQ(gates.size(), 8u);
  EXPECT_EQ(PictureGates(svg), gates);
  EXPECT_EQ(
      LegendLines(svg),
      (std::vector<std::string>{
          "Boxes: 0 filled, sectors of the map",
          "Boxes: 4 outlined, cells without a sector of the map",
          "Titles: 3, each the sector's x,y in the map",
          "Gates: 8, hover one to see where it leads", "Links: 0 two-way gate pairs",
          "Problems: 0 (red: error, yellow: warning; hover a mark for its text)",
          "Grid: 5 x 4, the map's x along the top and y along the left",
          "Extent: SizeX -36500 to 190200, SizeY -84000 to 54000", "Map: maps/universe.xml"}));

  // The extent as the settings give it; the used grid's cells centred on the boxes.
  const auto rect = [&](const char *kind) {
    const pugi::xml_node r =
        svg.select_node(("//rect[@class='" + std::string(kind) + "']").c_str()).node();
    return std::tuple(Attr(r, "x"), Attr(r, "y"), Attr(r, "width"), Attr(r, "height"));
  };
  EXPECT_EQ(rect("extent"), std::tuple(-36500, -54000, 226700, 138000));
  EXPECT_EQ(rect("grid"), std::tuple(-36500 - 45340 / 2, -54000 - 34500 / 2, 5 * 45340, 4 * 34500));

  // The map's x along the top and y along the left, one number per column and row.
  std::vector<std::string> axis;
  for (const pugi::xpath_node &found : svg.select_nodes("//text[@class='axis']"))
    axis.push_back(found.node().child_value());
  EXPECT_EQ(axis, (std::vector<std::string>{"0", "1", "2", "3", "4", "0", "1", "2", "3"}));
}

TEST(WritePreview, EverySectorAndGateHasItsHoverText) {
  Grid grid = MixedGrid();
  survey::Maker maker;
  const std::size_t northWest = maker.Sector(0, 0, 4), north = maker.Sector(1, 0, 9);
  maker.Gate(northWest, 3, 1, 0, 2, 5);         // east, to x 1, y 0, its west gate
  maker.Gate(north, 2, std::nullopt, 0, 3, 10); // west, without gx
  const std::size_t middle = maker.Sector(1, 1, 12);
  maker.Gate(middle, 0, 1, std::nullopt, 1, 13); // north, without gy
  const pugi::xml_document svg = Parse(Preview(grid, "universe.xml", maker.survey));
  std::vector<std::string> hovers;
  for (const pugi::xpath_node &found :
       svg.select_nodes("//*[starts-with(@class, 'sector') or @class='gate']"))
    hovers.push_back(Hover(found.node()));
  std::vector<std::string> expected{
      "Sector x 0, y 0 of the map (column 1, row 1 of the grid): box 0101, title 10101 "
      "\"0,0\"; line 4",
      "Sector x 1, y 0 of the map (column 2, row 1 of the grid): box 0201; line 9",
      "Sector x 1, y 1 of the map (column 2, row 2 of the grid): box 0202, title 10202 "
      "\"1,1\"; line 12",
      "Sector x 4, y 3 of the map (column 5, row 4 of the grid): box 0504, title 10504 "
      "\"4,3\"",
      "The east gate of x 0, y 0, leads to x 1, y 0, to its west gate; line 5",
      "The east gate of x 1, y 1, towards x 2, y 1",
      "The north gate of x 1, y 1, leads nowhere (no gx or gy), to its south gate; line 13",
      "The south gate of x 0, y 0, towards x 0, y 1",
      "The south gate of x 1, y 0, towards x 1, y 1",
      "The west gate of x 1, y 0, leads nowhere (no gx or gy), to its east gate; line 10",
      "The west gate of x 4, y 3, towards x 3, y 3",
      "The north gate of x 4, y 3, towards x 4, y 2",
  };
  std::sort(hovers.begin(), hovers.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hovers, expected);
}

// Title rooms as a sans-serif font draws them: digits at most 0.65 of the size wide, commas
// 0.35, from the ascent above the baseline to the descent below.
std::vector<std::tuple<long long, long long, long long, long long>>
TitleRooms(const pugi::xml_document &svg) {
  const long long size = Attr(svg.select_node("//text[@class='title']/..").node(), "font-size");
  std::vector<std::tuple<long long, long long, long long, long long>> rooms;
  for (const pugi::xpath_node &found : svg.select_nodes("//text[@class='title']")) {
    const pugi::xml_node t = found.node();
    const std::string label = t.child_value();
    const long long commas = std::count(label.begin(), label.end(), ',');
    const long long half = (static_cast<long long>(label.size()) - commas) * size * 65 / 200 +
                           commas * size * 35 / 200;
    rooms.emplace_back(Attr(t, "x") - half, Attr(t, "y") - size, Attr(t, "x") + half,
                       Attr(t, "y") + size / 4);
  }
  return rooms;
}

// Every sector of the 24 x 20 grid with its title and its gates.
Grid FullGrid(const ks::TSettings &settings) {
  // The settings are copied in before Layout, which has to work with the values under test.
  Grid grid;
  grid.settings = settings;
  grid.Layout();
  for (int r = 1; r <= ks::MaxRows; ++r)
    for (int c = 1; c <= ks::MaxCols; ++c) {
      grid.Draw(r, c).Title.Enabled = true;
      SetAllGates(grid.sectors(r, c));
    }
  return grid;
}

TEST(WritePreview, GateMarkersSitOnTheirBoxClearOfEveryTitle) {
  // Titles as the settings come, and titles moved onto the north and the east gates.
  ks::TSettings onNorth = DefaultSettings(), onEast = DefaultSettings();
  onNorth.TtlShiftY = {3600, -300};
  onNorth.TtlShiftX = {0, 0};
  onEast.TtlShiftX = {3000, 0};
  onEast.TtlShiftY = {0, 0};
  const ks::TSettings cases[] = {DefaultSettings(), onNorth, onEast};
  for (const ks::TSettings &settings : cases) {
    SCOPED_TRACE(testing::Message() << "TtlShiftX " << settings.TtlShiftX.First << ", TtlShiftY "
                                    << settings.TtlShiftY.First);
    const Grid grid = FullGrid(settings);
    const pugi::xml_document svg = Parse(Preview(grid));
    const auto rooms = TitleRooms(svg);
    const std::regex form("The (\\w+) gate of x (\\d+), y (\\d+), .*");
    int gates = 0;
    for (const pugi::xpath_node &found : svg.select_nodes("//circle[@class='gate']")) {
      const pugi::xml_node gate = found.node();
      const long long x = Attr(gate, "cx"), y = Attr(gate, "cy"), radius = Attr(gate, "r");
      for (const auto &[left, top, right, bottom] : rooms)
        ASSERT_FALSE(x + radius > left && x - radius < right && y + radius > top &&
                     y - radius < bottom)
            << Hover(gate) << " at " << x << ", " << y << " covers the title at " << left << ", "
            << top;
      // On its box's side, no farther out than a few markers.
      std::smatch m;
      const std::string hover = Hover(gate);
      ASSERT_TRUE(std::regex_match(hover, m, form)) << hover;
      const ks::TBodObject &box = grid.sectors(std::stoi(m[3]) + 1, std::stoi(m[2]) + 1).Box;
      const long long dx = x - box.X, dy = y + box.Y, reach = 4312 / 2 + 5 * radius;
      EXPECT_TRUE(std::abs(dx) <= reach && std::abs(dy) <= reach) << hover;
      const std::string side = m[1];
      EXPECT_TRUE(side == "west"    ? dx < 0
                  : side == "east"  ? dx > 0
                  : side == "north" ? dy < 0
                                    : dy > 0)
          << hover << " at " << dx << ", " << dy << " from its box";
      // With the titles as the settings come, north and south markers stay on the top and
      // bottom edges and east and west ones on the sides, so that links run between the boxes.
      if (&settings == &cases[0]) {
        const bool northSouth = side == "north" || side == "south";
        EXPECT_LE(std::abs(northSouth ? dx : dy), 4312 / 2 - radius) << hover;
      }
      ++gates;
    }
    EXPECT_EQ(gates, 2 * (23 * 20 + 24 * 19));
  }
}

// Where a sector has two gates of one side, its marker stands for the first in document order,
// the one that a run takes and that the check's note calls the first; the hover says where that
// one leads.
TEST(WritePreview, HoverOfASideWithTwoGatesDescribesTheFirst) {
  Grid grid;
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 3;
  grid.Layout();
  SetAllGates(grid.Draw(1, 1));
  survey::Maker maker;
  const std::size_t a = maker.Sector(0, 0, 2);
  maker.Gate(a, 3, 1, 0, 2, 3); // east, to x 1, y 0
  maker.Gate(a, 3, 2, 2, 0, 4); // east again, to x 2, y 2
  const pugi::xml_document svg = Parse(Preview(grid, "universe.xml", maker.survey));
  std::vector<std::string> east;
  for (const pugi::xpath_node &found : svg.select_nodes("//circle[starts-with(@class, 'gate')]"))
    if (Hover(found.node()).starts_with("The east gate"))
      east.push_back(Hover(found.node()));
  EXPECT_EQ(east, std::vector<std::string>{
                      "The east gate of x 0, y 0, leads to x 1, y 0, to its west gate; line 3"});
}

// The font size of a text: its own, or its group's.
long long FontSize(pugi::xml_node node) {
  for (; node; node = node.parent())
    if (node.attribute("font-size"))
      return Attr(node, "font-size");
  ADD_FAILURE() << "no font size";
  return 0;
}

// How far left and right of the view box's edges the outermost shapes stand: texts by the room
// that the picture gives their letters.
std::pair<long long, long long> SideMargins(const pugi::xml_document &svg) {
  const pugi::xml_node map = svg.document_element().child("svg");
  std::istringstream viewBox(map.attribute("viewBox").value());
  long long left = 0, top = 0, width = 0, height = 0;
  viewBox >> left >> top >> width >> height;
  long long least = std::numeric_limits<long long>::max();
  long long most = std::numeric_limits<long long>::min();
  for (const pugi::xpath_node &found : map.select_nodes(".//rect | .//circle | .//text")) {
    const pugi::xml_node n = found.node();
    const std::string name = n.name();
    long long from = 0, to = 0;
    if (name == "rect") {
      from = Attr(n, "x");
      to = from + Attr(n, "width");
    } else if (name == "circle") {
      from = Attr(n, "cx") - Attr(n, "r");
      to = Attr(n, "cx") + Attr(n, "r");
    } else {
      const long long textWidth = ks::svg::TextWidth(n.child_value(), FontSize(n));
      std::string anchor;
      for (pugi::xml_node up = n; up && anchor.empty(); up = up.parent())
        anchor = up.attribute("text-anchor").value();
      from = Attr(n, "x") - (anchor == "end" ? textWidth : anchor == "middle" ? textWidth / 2 : 0);
      to = from + textWidth;
    }
    least = std::min(least, from);
    most = std::max(most, to);
  }
  return {least - left, left + width - most};
}

// Half a cell of margin on the left and on the right of all that is drawn, the grid's numbers and
// the legend included, whichever way the legend stands.
TEST(WritePreview, DrawingHasHalfACellOfMarginLeftAndRight) {
  Grid tall;
  tall.settings.GalaxyCols = 2;
  tall.settings.GalaxyRows = 12;
  tall.settings.SizeX = {0, 20000};
  tall.settings.SizeY = {0, 120000};
  tall.Layout();
  tall.Draw(1, 1).Title.Enabled = true;
  const Grid full = FullGrid(DefaultSettings());
  for (const Grid *grid : {static_cast<const Grid *>(&tall), &full}) {
    const ks::TGeometry g = ks::Geometry(grid->Scene());
    const pugi::xml_document svg = Parse(Preview(*grid));
    const long long margin = g.Cell / 2;
    EXPECT_EQ(SideMargins(svg), std::pair(margin, margin)) << g.Cell;
  }
}

// On the full grid the legend stands in two columns under the drawing, both from its top row,
// one row height apart.
TEST(WritePreview, LegendColumnsStartOnOneRow) {
  const pugi::xml_document svg = Parse(Preview(FullGrid(DefaultSettings())));
  std::map<long long, std::vector<long long>> columns; // x of a column, y of its rows
  for (const pugi::xpath_node &found : svg.select_nodes("//text[@class='legend']"))
    columns[Attr(found.node(), "x")].push_back(Attr(found.node(), "y"));
  // The map's row, the last, has no sample shape: its text starts where its column's shapes do,
  // left of the column's other texts.
  std::vector<std::vector<long long>> rows;
  for (const auto &[x, ys] : columns)
    rows.push_back(ys);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_GE(rows[0].size(), 2u);
  const long long first = rows[0].front(), step = rows[0][1] - rows[0][0];
  EXPECT_GT(step, 0);
  EXPECT_EQ(rows[2].front(), first);
  EXPECT_EQ(rows[1], std::vector{first + step * static_cast<long long>(rows[2].size())});
  for (const std::vector<long long> &ys : rows)
    for (std::size_t i = 1; i < ys.size(); ++i)
      EXPECT_EQ(ys[i] - ys[i - 1], step);
}

// With titles in the gaps between the boxes, beside the middle of their edges, an east or west
// marker moves along its edge to where its link to the facing marker crosses no title, though the
// middle would leave the marker alone clear.
TEST(GatePlaces, ALinkClearOfTitlesIsPreferredToAMarkerClearAlone) {
  Grid grid;
  grid.settings.GalaxyCols = 3;
  grid.settings.GalaxyRows = 2;
  grid.settings.SizeX = {0, 3 * 9445}; // the steps of the full grid
  grid.settings.SizeY = {0, 2 * 6900};
  grid.settings.TtlShiftX = {4722, 0}; // half the step of a column
  grid.settings.TtlShiftY = {720, 0};  // the letters from just north of the box's middle
  grid.Layout();
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) {
      grid.Draw(r, c).Title.Enabled = true;
      SetAllGates(grid.sectors(r, c));
    }
  const ks::TScene scene = grid.Scene();
  const ks::TGeometry g = ks::Geometry(scene);
  const ks::TGatePlaces places(scene, g);
  ASSERT_EQ(places.Titles().size(), 6u);
  const long long half = g.GateRadius / 2;
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c < 3; ++c) {
      SCOPED_TRACE(testing::Message() << "column " << c << ", row " << r);
      const ks::TPoint east = places.At(c, r, ks::SideR), west = places.At(c + 1, r, ks::SideL);
      EXPECT_EQ(east.Y, west.Y);
      const ks::TRect link{east.X, east.Y - half, west.X, east.Y + half};
      for (const ks::TRect &title : places.Titles()) {
        EXPECT_FALSE(title.Meets(link)) << "the link at " << east.Y << " crosses a title";
        EXPECT_FALSE(title.Meets(places.Marker(east)));
        EXPECT_FALSE(title.Meets(places.Marker(west)));
      }
    }
}

// Titles take the room that their places leave: three tenths of a cell between the rows as the
// settings come, less where a title would reach into the box above, never less than a fifth.
TEST(WritePreview, TitlesTakeTheRoomTheirPlacesLeave) {
  ks::TSettings nearAbove = DefaultSettings(), onBoth = DefaultSettings();
  nearAbove.TtlShiftY = {3600, -300};
  onBoth.TtlShiftY = {4500, 0};
  const struct Case {
    const char *name;
    ks::TSettings settings;
    long long least, most;
  } cases[] = {
      {"as the settings come", DefaultSettings(), 6900 * 8 / 30, 6900 * 3 / 10},
      {"near the box above", nearAbove, 6900 / 5, 6900 * 8 / 30},
      {"on the box above", onBoth, 6900 / 5, 6900 / 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const long long size = ks::Geometry(FullGrid(c.settings).Scene()).LabelSize;
    EXPECT_GE(size, c.least);
    EXPECT_LE(size, c.most);
  }
}

// The picture consists of an outer svg in its own units and an inner one whose viewBox is in scene
// units. Titles shifted far away and a very wide extent stretch the drawing, and its view must
// still take in the shapes.
TEST(WritePreview, ViewBoxHoldsEveryShapeAndTheLongerSideStaysWithinItsPixels) {
  ks::TSettings farEast = DefaultSettings(), farSouth = DefaultSettings(), wide = DefaultSettings();
  farEast.TtlShiftX = {1000000, 0};
  farSouth.TtlShiftY = {-1000000, 0};
  wide.SizeX = {-36500, 400000};
  for (const ks::TSettings &settings : {farEast, farSouth, wide}) {
    SCOPED_TRACE(testing::Message() << "TtlShiftX " << settings.TtlShiftX.First << ", TtlShiftY "
                                    << settings.TtlShiftY.First << ", SizeX " << settings.SizeX.Min
                                    << ", " << settings.SizeX.Max);
    const Grid grid = FullGrid(settings);
    const pugi::xml_document svg = Parse(Preview(grid));
    const pugi::xml_node root = svg.document_element();
    // No size of its own: the picture's units, and in them the drawing in the scene's units.
    EXPECT_FALSE(root.attribute("width") || root.attribute("height"));
    long long pictureWidth = 0, pictureHeight = 0;
    std::istringstream own(root.attribute("viewBox").value());
    long long zero = 1;
    ASSERT_TRUE(own >> zero >> zero >> pictureWidth >> pictureHeight);
    EXPECT_EQ(zero, 0);
    // The inner svg fills the whole picture, so its width and height repeat those of the outer
    // viewBox.
    const pugi::xml_node map = root.child("svg");
    EXPECT_EQ(Attr(map, "width"), pictureWidth);
    EXPECT_EQ(Attr(map, "height"), pictureHeight);
    std::istringstream viewBox(map.attribute("viewBox").value());
    long long left = 0, top = 0, viewWidth = 0, viewHeight = 0;
    ASSERT_TRUE(viewBox >> left >> top >> viewWidth >> viewHeight);
    // A point on the border of the view counts as inside.
    const auto inside = [&](const pugi::xml_node &node, long long x, long long y) {
      EXPECT_TRUE(x >= left && x <= left + viewWidth && y >= top && y <= top + viewHeight)
          << node.name() << " " << node.attribute("class").value() << " at " << x << ", " << y
          << " outside " << map.attribute("viewBox").value();
    };
    int shapes = 0;
    for (const pugi::xpath_node &found :
         map.select_nodes(".//rect | .//circle | .//text | .//line")) {
      const pugi::xml_node n = found.node();
      const std::string name = n.name();
      ++shapes;
      if (name == "rect") {
        // Two opposite corners are enough, since the view is itself a rectangle with the same
        // axes.
        inside(n, Attr(n, "x"), Attr(n, "y"));
        inside(n, Attr(n, "x") + Attr(n, "width"), Attr(n, "y") + Attr(n, "height"));
      } else if (name == "circle") {
        // The corners of the square around the circle, so the whole marker has to fit and not just
        // its centre.
        inside(n, Attr(n, "cx") - Attr(n, "r"), Attr(n, "cy") - Attr(n, "r"));
        inside(n, Attr(n, "cx") + Attr(n, "r"), Attr(n, "cy") + Attr(n, "r"));
      } else if (name == "text") {
        // Checks the anchor point alone; the width of a text depends on the viewer's font.
        inside(n, Attr(n, "x"), Attr(n, "y"));
      } else {
        inside(n, Attr(n, "x1"), Attr(n, "y1"));
        inside(n, Attr(n, "x2"), Attr(n, "y2"));
      }
    }
    // One box and one title for each of the 480 sectors make 960 already, and the gates come on
    // top.
    EXPECT_GT(shapes, 24 * 20 * 2);
    // All three would be wider than the cap at 48 units a cell.
    EXPECT_EQ(std::max(pictureWidth, pictureHeight), 2000);
    // Guards against a long, thin drawing whose shorter side is rounded down to nothing.
    EXPECT_GE(std::min(pictureWidth, pictureHeight), 1);
    // Equal proportions mean one scale in both directions, so nothing is distorted. The tolerance
    // leaves room for sizes rounded to whole units.
    EXPECT_NEAR(double(pictureWidth) / double(pictureHeight),
                double(viewWidth) / double(viewHeight), 0.01);
  }
}

using Segment = std::tuple<long long, long long, long long, long long>;

// The corners of a link, a line or a polyline, from its first end to its last.
std::vector<ks::TPoint> LinkPoints(const pugi::xml_node &link) {
  if (std::string(link.name()) == "line")
    return {{Attr(link, "x1"), Attr(link, "y1")}, {Attr(link, "x2"), Attr(link, "y2")}};
  std::vector<ks::TPoint> points;
  std::istringstream in(link.attribute("points").value());
  long long x = 0, y = 0;
  char comma = 0;
  while (in >> x >> comma >> y)
    points.push_back({x, y});
  return points;
}

Segment Ends(const pugi::xml_node &link) {
  const std::vector<ks::TPoint> points = LinkPoints(link);
  EXPECT_GE(points.size(), 2u);
  return points.size() < 2
             ? Segment{}
             : Segment(points.front().X, points.front().Y, points.back().X, points.back().Y);
}

// Where the marker of a gate is, by its hover text's start ("The east gate of x 0, y 0").
std::pair<long long, long long> MarkerOf(const pugi::xml_document &svg, const std::string &gate) {
  // Takes the first marker whose text begins this way. As "y 1" is also the beginning of "y 10",
  // callers need a grid of fewer than eleven rows.
  for (const pugi::xpath_node &found : svg.select_nodes("//circle[@class='gate']"))
    if (Hover(found.node()).starts_with(gate))
      return {Attr(found.node(), "cx"), Attr(found.node(), "cy")};
  // Recorded without stopping, as the function returns a value; the caller goes on with the point
  // 0, 0.
  ADD_FAILURE() << "no marker for " << gate;
  return {};
}

TEST(WritePreview, DrawsEachTwoWayLinkBetweenItsGateMarkers) {
  Grid grid;
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 3;
  grid.Layout();
  SetAllGates(grid.Draw(1, 1));
  SetAllGates(grid.Draw(1, 2));
  SetAllGates(grid.Draw(2, 1));
  SetAllGates(grid.Draw(3, 3));
  ks::TSector &undrawnGates = grid.Draw(2, 2);
  survey::Maker maker;
  const std::size_t a = maker.Sector(0, 0), b = maker.Sector(1, 0), c = maker.Sector(0, 1),
                    far = maker.Sector(2, 2), quiet = maker.Sector(1, 1);
  maker.Link(a, 3, b, 2);     // east to west
  maker.Link(a, 1, c, 0);     // south to north
  maker.Link(b, 1, far, 2);   // to a sector that is no neighbour
  maker.Gate(c, 3, 1, 1, 2);  // one way: x 1, y 1 has no gate back
  maker.Link(quiet, 0, b, 1); // the second south gate of x 1, y 0; no marker at x 1, y 1
  (void)undrawnGates;
  const pugi::xml_document svg = Parse(Preview(grid, "universe.xml", maker.survey));

  std::vector<Segment> links;
  for (const pugi::xpath_node &found : svg.select_nodes("//*[@class='link']")) {
    const pugi::xml_node line = found.node();
    EXPECT_STREQ(line.name(), "line");
    links.emplace_back(Attr(line, "x1"), Attr(line, "y1"), Attr(line, "x2"), Attr(line, "y2"));
  }
  const auto join = [&](const std::string &from, const std::string &to) {
    const auto [x1, y1] = MarkerOf(svg, from);
    const auto [x2, y2] = MarkerOf(svg, to);
    return Segment(x1, y1, x2, y2);
  };
  const std::vector<Segment> expected{
      join("The east gate of x 0, y 0", "The west gate of x 1, y 0"),
      join("The south gate of x 0, y 0", "The north gate of x 0, y 1"),
      join("The south gate of x 1, y 0", "The west gate of x 2, y 2")};
  EXPECT_EQ(links, expected);
  // The north-south link runs straight down the gap between the boxes, clear of the markers.
  const auto [x1, y1, x2, y2] = expected[1];
  EXPECT_EQ(x1, x2);
  EXPECT_GT(y2 - y1, 2 * Attr(svg.select_node("//circle[@class='gate']").node(), "r") + 2000);
  const std::vector<std::string> legend = LegendLines(svg);
  // The fourth, to the light north gate of x 1, y 1, which the scene does not hold, is light.
  EXPECT_NE(std::find(legend.begin(), legend.end(), "Links: 4 two-way gate pairs"), legend.end());
  EXPECT_EQ(svg.select_nodes("//line[@class='link light']").size(), 1u);
  EXPECT_EQ(Hover(svg.select_node("//line[@class='link']").node()),
            "A two-way link between the east gate of x 0, y 0 and the west gate of x 1, y 0");
}

// A long link that would run over the marker of a sector between its ends bends clear of every
// marker but its own two, or where no bend clears them (a link along a whole row of sectors with
// their titles) runs along the gaps between the boxes; it still joins its two markers, and
// markers are drawn above the links.
TEST(WritePreview, LongLinkPassesClearOfTheMarkersBetweenItsEnds) {
  const struct Case {
    const char *name;
    std::vector<std::pair<int, int>> sectors; // x, y of the map
    int fromSide, toSide;                     // gids
    std::string from, to;
    std::size_t points; // of the link's way, at least
  } cases[] = {
      {"by a sector between",
       {{2, 3}, {4, 4}, {6, 5}},
       3,
       2,
       "The east gate of x 2, y 3",
       "The west gate of x 6, y 5",
       3},
      {"along a row",
       {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}},
       2,
       3,
       "The west gate of x 1, y 2",
       "The east gate of x 6, y 2",
       3},
      {"along the whole grid",
       {},
       2,
       3,
       "The west gate of x 1, y 2",
       "The east gate of x 22, y 2",
       4},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sectors.empty())
      for (int x = 1; x <= 22; ++x)
        c.sectors.emplace_back(x, 2);
    Grid grid;
    grid.settings.GalaxyCols = c.sectors.back().first + 2;
    grid.settings.GalaxyRows = 6;
    grid.Layout();
    for (const auto &[x, y] : c.sectors) {
      grid.Draw(y + 1, x + 1).Title.Enabled = true;
      SetAllGates(grid.sectors(y + 1, x + 1));
    }
    survey::Maker maker;
    const std::size_t from = maker.Sector(c.sectors.front().first, c.sectors.front().second);
    const std::size_t to = maker.Sector(c.sectors.back().first, c.sectors.back().second);
    maker.Link(from, c.fromSide, to, c.toSide);
    const std::string text = Preview(grid, "universe.xml", maker.survey);
    const pugi::xml_document svg = Parse(text);
    const pugi::xml_node link = svg.select_node("//*[@class='link']").node();
    ASSERT_TRUE(link);
    EXPECT_EQ(Ends(link), Segment(std::tuple_cat(MarkerOf(svg, c.from), MarkerOf(svg, c.to))));
    const std::vector<ks::TPoint> points = LinkPoints(link);
    EXPECT_GE(points.size(), c.points);
    const long long clearance = Attr(svg.select_node("//circle[@class='gate']").node(), "r") +
                                Attr(link.parent(), "stroke-width") / 2;
    int passed = 0;
    for (const pugi::xpath_node &found : svg.select_nodes("//circle[@class='gate']")) {
      const std::string hover = Hover(found.node());
      if (hover.starts_with(c.from) || hover.starts_with(c.to))
        continue;
      const double x = double(Attr(found.node(), "cx")), y = double(Attr(found.node(), "cy"));
      for (std::size_t i = 1; i < points.size(); ++i) {
        const double x1 = double(points[i - 1].X), y1 = double(points[i - 1].Y);
        const double dx = double(points[i].X) - x1, dy = double(points[i].Y) - y1;
        const double t =
            std::clamp(((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        EXPECT_GT(std::hypot(x1 + t * dx - x, y1 + t * dy - y), double(clearance)) << hover;
      }
      ++passed;
    }
    EXPECT_GE(passed, 6);
    EXPECT_LT(text.find("class=\"link\""), text.find("class=\"gate\""));
    // A link that passes a title stops short of its letters: the title is drawn above it, in a
    // rim of the background.
    const pugi::xml_node title = svg.select_node("//*[@class='title']").node();
    ASSERT_TRUE(title);
    EXPECT_LT(text.find("class=\"link\""), text.find("class=\"title\""));
    EXPECT_STREQ(title.parent().attribute("paint-order").value(), "stroke");
    EXPECT_STREQ(title.parent().attribute("stroke").value(),
                 svg.select_node("//*[@class='background']").node().attribute("fill").value());
  }
}

// The game's maps have gates on no side of the grid, which the scene has no marker for: each is
// drawn lighter, inside its box clear of its edges and its title, with its links.
TEST(WritePreview, GatesOnNoSideAreDrawnLightInsideTheirBoxWithTheirLinks) {
  Grid grid;
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 3;
  grid.Layout();
  grid.Draw(1, 1).Title.Enabled = true;
  grid.Draw(3, 3).Title.Enabled = true;
  grid.sectors(2, 2).Present = true; // not drawn: no place for its gate
  survey::Maker maker;
  const std::size_t a = maker.Sector(0, 0), b = maker.Sector(2, 2), hidden = maker.Sector(1, 1);
  maker.Link(a, 5, b, 6);
  maker.Gate(a, 7, 1, 1, 5); // leads one way
  maker.Gate(hidden, 5, 0, 0, 5);
  const pugi::xml_document svg = Parse(Preview(grid, "universe.xml", maker.survey));

  const ks::TScene scene = grid.Scene();
  const ks::TGeometry g = ks::Geometry(scene);
  const ks::TGatePlaces places(scene, g);
  const auto noSide = svg.select_nodes("//circle[@class='gate noside']");
  ASSERT_EQ(noSide.size(), 3u);
  std::vector<std::string> hovers;
  for (const pugi::xpath_node &found : noSide) {
    const pugi::xml_node gate = found.node();
    hovers.push_back(Hover(gate));
    EXPECT_STREQ(gate.attribute("opacity").value(), "0.45");
    const ks::TPoint at{Attr(gate, "cx"), Attr(gate, "cy")};
    const ks::TPoint box = hovers.back().find("of x 0, y 0") != std::string::npos
                               ? ks::BoxAt(scene.Settings, 1, 1)
                               : ks::BoxAt(scene.Settings, 3, 3);
    const long long r = Attr(gate, "r"), reach = g.Side / 2 - 3 * r;
    EXPECT_LE(std::abs(at.X - box.X), reach) << hovers.back();
    EXPECT_LE(std::abs(at.Y - box.Y), reach) << hovers.back();
    for (const ks::TRect &title : places.Titles())
      EXPECT_FALSE(title.Meets({at.X - r, at.Y - r, at.X + r, at.Y + r})) << hovers.back();
  }
  std::sort(hovers.begin(), hovers.end());
  EXPECT_EQ(hovers, (std::vector<std::string>{
                        "A gate on no side of x 0, y 0 (s=\"5\", gid 5), which the scene has no "
                        "marker for, leads to x 2, y 2, to its gate 6 gate",
                        "A gate on no side of x 0, y 0 (s=\"7\", gid 7), which the scene has no "
                        "marker for, leads to x 1, y 1, to its gate 5 gate",
                        "A gate on no side of x 2, y 2 (s=\"6\", gid 6), which the scene has no "
                        "marker for, leads to x 0, y 0, to its gate 5 gate"}));
  const pugi::xml_node link = svg.select_node("//*[@class='link light']").node();
  ASSERT_TRUE(link);
  EXPECT_STREQ(link.attribute("opacity").value(), "0.45");
  EXPECT_EQ(Hover(link), "A two-way link between the gate on no side of x 0, y 0 and the gate on "
                         "no side of x 2, y 2");
  const pugi::xml_node from = noSide[0].node(), to = noSide[1].node();
  EXPECT_EQ(Ends(link),
            Segment(Attr(from, "cx"), Attr(from, "cy"), Attr(to, "cx"), Attr(to, "cy")));
  EXPECT_EQ(LegendLines(svg)[3], "Gates on no side: 3, drawn light, not in the scene");
  EXPECT_EQ(LegendLines(svg)[4], "Links: 1 two-way gate pairs");
}

// A gate that leads one way points at its target: the target's gate marker, the target's cell
// where it has no gate of that side, the grid's edge where the target lies beyond it.
TEST(WritePreview, GateThatLeadsOneWayPointsAtItsTarget) {
  Grid grid;
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 3;
  grid.Layout();
  SetAllGates(grid.Draw(1, 1));
  grid.Draw(1, 2);
  SetAllGates(grid.Draw(2, 1));
  survey::Maker maker;
  const std::size_t a = maker.Sector(0, 0), b = maker.Sector(1, 0), c = maker.Sector(0, 1);
  const std::size_t toCell = maker.Gate(a, 3, 1, 0, 2); // x 1, y 0 has no west gate
  const std::size_t beyond = maker.Gate(a, 0, 0, 9, 1); // outside the grid, to the south
  const std::size_t toGate = maker.Gate(a, 1, 0, 1, 0); // x 0, y 1's north gate leads elsewhere
  maker.Gate(c, 0, 2, 2, 1);
  (void)b;
  ks::TFindings findings;
  for (const std::size_t gate : {toCell, beyond, toGate})
    findings.push_back(
        {ks::Severity::Warning, "universe.xml", {7, 1}, "a one-way gate", a, gate, true});
  findings[1].Level = ks::Severity::Error;
  const pugi::xml_document svg = Parse(Preview(grid, "universe.xml", maker.survey, findings));

  const ks::TScene scene = grid.Scene();
  const ks::TGeometry g = ks::Geometry(scene);
  const ks::TGatePlaces places(scene, g);
  const pugi::xpath_node_set arrows = svg.select_nodes("//g[@class='arrow']");
  ASSERT_EQ(arrows.size(), 3u);
  const auto shaft = [&](std::size_t i) {
    const pugi::xml_node line = arrows[i].node().child("line");
    return std::pair(ks::TPoint{Attr(line, "x1"), Attr(line, "y1")},
                     ks::TPoint{Attr(line, "x2"), Attr(line, "y2")});
  };
  const auto distance = [](ks::TPoint p, ks::TPoint q) {
    return std::hypot(double(p.X - q.X), double(p.Y - q.Y));
  };
  // Each starts at the rim of its gate's marker.
  const ks::TPoint east = places.At(1, 1, ks::SideR), north = places.At(1, 1, ks::SideU),
                   south = places.At(1, 1, ks::SideD);
  EXPECT_NEAR(distance(shaft(0).first, east), double(g.GateRadius), 2);
  EXPECT_NEAR(distance(shaft(1).first, north), double(g.GateRadius), 2);
  EXPECT_NEAR(distance(shaft(2).first, south), double(g.GateRadius), 2);
  EXPECT_EQ(shaft(0).second, ks::BoxAt(scene.Settings, 2, 1));
  EXPECT_EQ(shaft(1).second.Y, g.GridTop + g.GridHeight); // south, out of the grid
  EXPECT_NEAR(distance(shaft(2).second, places.At(1, 2, ks::SideU)), 1.5 * double(g.GateRadius), 2);
  EXPECT_EQ(Hover(arrows[0].node()), "line 7: a one-way gate; to x 1, y 0");
  EXPECT_STREQ(arrows[0].node().attribute("stroke").value(), "#ffe14d");
  EXPECT_STREQ(arrows[1].node().attribute("stroke").value(), "#ff3b3b");
}

// Follows findings from their sector or gate index to a mark: a ring for a gate, a frame for a
// sector. Findings on one cell share a mark, and one without a sector appears in the legend only.
TEST(WritePreview, MarksEachFindingOnItsSectorOrGateWithItsText) {
  Grid grid;
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 3;
  grid.Layout();
  SetAllGates(grid.Draw(1, 1));
  grid.Draw(1, 2);
  survey::Maker maker;
  // The twin stands on the same cell as b, and the last sector lies at x 6 of a galaxy with three
  // columns.
  const std::size_t a = maker.Sector(0, 0, 3), b = maker.Sector(1, 0, 8),
                    twin = maker.Sector(1, 0, 12), outside = maker.Sector(6, 0, 15);
  const std::size_t oneWay = maker.Gate(a, 3, 1, 0, 2, 4);
  // Without a gate index the finding is about the sector as a whole.
  const auto finding = [](ks::Severity level, std::size_t line, std::string text,
                          std::size_t sector, std::size_t gate = ks::TFinding::NoIndex) {
    return ks::TFinding{level, "universe.xml", {line, 3}, std::move(text), sector, gate};
  };
  // The warning about the twin comes before the error about b, so the shared mark shows whether
  // the order is kept and the worse level sets the colour.
  const ks::TFindings findings{
      finding(ks::Severity::Error, 4, "one-way gate", a, oneWay),
      finding(ks::Severity::Warning, 12, "two sectors on one cell", twin),
      finding(ks::Severity::Error, 8, "two sectors on one cell", b),
      finding(ks::Severity::Error, 15, "sector outside the galaxy", outside),
      finding(ks::Severity::Warning, 1, "settings: Check is unknown", ks::TFinding::NoIndex),
  };
  const std::string text = Preview(grid, "universe.xml", maker.survey, findings);
  const pugi::xml_document svg = Parse(text);
  std::vector<std::tuple<std::string, std::string, std::string>> marks;
  for (const pugi::xpath_node &found : svg.select_nodes("//*[@class='problem']")) {
    const pugi::xml_node mark = found.node();
    marks.emplace_back(mark.name(), mark.attribute("stroke").value(), Hover(mark));
  }
  std::sort(marks.begin(), marks.end());
  using M = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(marks, (std::vector<M>{
                       M{"circle", "#ff3b3b", "line 4: error: one-way gate"},
                       M{"rect", "#ff3b3b",
                         "line 12: warning: two sectors on one cell\n"
                         "line 8: error: two sectors on one cell"},
                       M{"rect", "#ff3b3b", "line 15: error: sector outside the galaxy"},
                   }));
  // The gate's ring is centred on its marker; the sector's frame on its box, also outside the
  // galaxy, where column 7 would stand.
  const pugi::xml_node ring = svg.select_node("//circle[@class='problem']").node();
  EXPECT_EQ(std::pair(Attr(ring, "cx"), Attr(ring, "cy")),
            MarkerOf(svg, "The east gate of x 0, y 0"));
  const pugi::xml_node frame =
      svg.select_node("//rect[@class='problem'][contains(title, 'outside')]").node();
  // A column step is 226700 / 3, rounded down to 75566, and x 6 lies six steps east of the first
  // column.
  EXPECT_EQ(Attr(frame, "x") + Attr(frame, "width") / 2, -36500 + 6 * 75566);
  EXPECT_EQ(Attr(frame, "y") + Attr(frame, "height") / 2, -54000);
  // Counts findings, not marks: four concern a sector though they share three marks, and the
  // settings warning is the one more.
  EXPECT_EQ(LegendLines(svg)[4], "Problems: 4 (red: error, yellow: warning; hover a mark for its "
                                 "text), 1 more not about a sector");
}

// Findings on one place share a mark, red when any of them is an error, in whichever order, and
// yellow for warnings alone.
TEST(WritePreview, AMarkTakesTheColourOfItsWorstFinding) {
  Grid grid;
  grid.Layout();
  grid.Draw(1, 1);
  survey::Maker maker;
  const std::size_t a = maker.Sector(0, 0, 3);
  // The place is left empty, and the expected hover texts then start with the level instead of a
  // line number.
  const ks::TFinding error{ks::Severity::Error, "universe.xml", {}, "a bad sector", a};
  const ks::TFinding warning{ks::Severity::Warning, "universe.xml", {}, "a lone sector", a};
  // A note ranks below a warning, so together they stay yellow.
  const ks::TFinding note{ks::Severity::Note, "universe.xml", {}, "a quiet sector", a};
  const ks::TFinding alone{ks::Severity::Warning, "universe.xml", {}, "a sector without gates", a};
  const struct Case {
    ks::TFindings findings;
    const char *stroke;
    const char *hover;
  } cases[] = {
      {{error, warning}, "#ff3b3b", "error: a bad sector\nwarning: a lone sector"},
      {{warning, error}, "#ff3b3b", "warning: a lone sector\nerror: a bad sector"},
      {{warning, note}, "#ffe14d", "warning: a lone sector\nnote: a quiet sector"},
      {{alone}, "#ffe14d", "warning: a sector without gates"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hover);
    const pugi::xml_document svg = Parse(Preview(grid, "universe.xml", maker.survey, c.findings));
    const pugi::xpath_node_set marks = svg.select_nodes("//*[@class='problem']");
    // Several findings must give a single mark; the assertion also makes sure that first() below
    // has a node.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_STREQ(marks.first().node().attribute("stroke").value(), c.stroke);
    EXPECT_EQ(Hover(marks.first().node()), c.hover);
  }
}

// A box takes five eighths of its cell (the smaller step of the grid), a gate marker's radius a
// sixteenth and a title's letters, with room around them, three tenths, so that the picture keeps
// its proportions at any extent.
TEST(WritePreview, ShapesAreSizedToTheCellOfTheGrid) {
  const struct Case {
    ks::TRange sizeX, sizeY;
    long long side, radius, letters;
  } cases[] = {
      {{-36500, 190200}, {-84000, 54000}, 4312, 431, 2070}, // cell 6900, the step of a row
      {{0, 24000}, {0, 40000}, 624, 62, 300},               // cell 1000, the step of a column
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.side);
    Grid grid;
    grid.settings.SizeX = c.sizeX;
    grid.settings.SizeY = c.sizeY;
    grid.Layout();
    ks::TSector &sector = grid.Draw(2, 2);
    sector.Title.Enabled = true;
    SetAllGates(sector);
    const pugi::xml_document svg = Parse(Preview(grid));
    const pugi::xml_node box = svg.select_node("//rect[starts-with(@class, 'sector')]").node();
    EXPECT_EQ(Attr(box, "width"), c.side);
    EXPECT_EQ(Attr(box, "height"), c.side);
    const pugi::xpath_node_set gates = svg.select_nodes("//circle[@class='gate']");
    ASSERT_EQ(gates.size(), 4u);
    for (const pugi::xpath_node &gate : gates)
      EXPECT_EQ(Attr(gate.node(), "r"), c.radius);
    EXPECT_EQ(Attr(svg.select_node("//text[@class='title']/..").node(), "font-size"), c.letters);
  }
}

TEST(WritePreview, MapNameIsEscapedAndShownAsTheCommandLineGaveIt) {
  Grid grid;
  grid.Layout();
  const std::string svg = Preview(grid, "mods/<a&b>\"q'\x01\xFF.xml");
  const std::string shown = "mods/&lt;a&amp;b&gt;&quot;q&apos;\xEF\xBF\xBD\xEF\xBF\xBD.xml";
  EXPECT_NE(svg.find(">Map: " + shown + "</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>Kestrin preview of " + shown + "</title>"), std::string::npos);
  EXPECT_EQ(svg.find_first_of(std::string("\x01\xFF", 2)), std::string::npos);

  const pugi::xml_document doc = Parse(svg);
  EXPECT_EQ(LegendLines(doc).back(), "Map: mods/<a&b>\"q'\xEF\xBF\xBD\xEF\xBF\xBD.xml");
}

// A legend row wider than the drawing takes smaller letters, so that the drawing keeps about its
// share of the picture; the name itself is shown whole.
TEST(WritePreview, LongMapNameDoesNotShrinkTheDrawing) {
  Grid grid;
  grid.Layout();
  const std::string longName(2000, 'n');
  // The size of the inner view in scene units. The larger it is for the same grid, the smaller the
  // boxes look.
  const auto viewSize = [](const pugi::xml_document &svg) {
    std::istringstream view(svg.document_element().child("svg").attribute("viewBox").value());
    long long left = 0, top = 0, width = 0, height = 0;
    view >> left >> top >> width >> height;
    return std::pair{width, height};
  };
  const pugi::xml_document shortOne = Parse(Preview(grid, "map.xml"));
  const pugi::xml_document longOne = Parse(Preview(grid, longName + ".xml"));
  const auto [shortWidth, shortHeight] = viewSize(shortOne);
  const auto [longWidth, longHeight] = viewSize(longOne);
  // Areas are compared, so the long name may cost the drawing at most a fifth of its share: 1 /
  // 1.25 = 0.8.
  EXPECT_LT(double(longWidth) * double(longHeight), 1.25 * double(shortWidth) * double(shortHeight))
      << longWidth << " x " << longHeight << " for " << shortWidth << " x " << shortHeight;
  EXPECT_EQ(LegendLines(longOne)[7], "Map: " + longName + ".xml");
}

TEST(WritePreview, PlainSvgWithoutScriptsOrReferences) {
  const std::string text = Preview(MixedGrid());
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  EXPECT_EQ(text.find("<!"), std::string::npos); // no document type, no entities
  const pugi::xml_document svg = Parse(text);
  const pugi::xml_node root = svg.document_element();
  EXPECT_STREQ(root.name(), "svg");
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_STREQ(root.attribute("version").value(), "1.1");

  const std::vector<std::string> plain = {"svg",    "title", "g",        "rect",
                                          "circle", "line",  "polyline", "text"};
  std::vector<pugi::xml_node> pending{root};
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    EXPECT_NE(std::find(plain.begin(), plain.end(), node.name()), plain.end()) << node.name();
    for (const pugi::xml_attribute &a : node.attributes()) {
      const std::string name = a.name(), value = a.value();
      EXPECT_FALSE(name.find("href") != std::string::npos || name.starts_with("on") ||
                   name == "style" || value.find("url(") != std::string::npos)
          << name << "=" << value;
    }
    for (const pugi::xml_node &child : node.children())
      if (child.type() == pugi::node_element)
        pending.push_back(child);
  }
}

} // namespace
