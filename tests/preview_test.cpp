// The preview picture: one shape per object line, framed, escaped and plain.
#include "preview.h"
#include "scene_grid.h"
#include "scene_writer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <compare>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace grid;

const std::string Stamp = "02-01-2024  03:04:05";

struct Mark {
  long long x = 0, y = 0; // scene coordinates, Y to the north
  std::string label;
  auto operator<=>(const Mark &) const = default;
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ';');)
    fields.push_back(field.substr(field.find_first_not_of(' ')));
  return fields;
}

// X and Y of every object line in the section under heading; a title also gives its
// column and row, read from its name "1ccrr".
std::vector<Mark> SceneMarks(const std::string &scene, const std::string &heading) {
  std::vector<Mark> marks;
  std::istringstream in(scene);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    line.pop_back(); // the CR
    if (line.starts_with("//"))
      inside = line == heading;
    else if (inside && line.starts_with("P ")) {
      const std::vector<std::string> f = Fields(line);
      Mark mark{std::stoll(f[4]), std::stoll(f[5]), ""};
      if (heading == "// Titles") {
        const std::string name = f[2].substr(2);
        mark.label = std::to_string(std::stoi(name.substr(1, 2))) + "," +
                     std::to_string(std::stoi(name.substr(3, 2)));
      }
      marks.push_back(mark);
    }
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

long long Attr(const pugi::xml_node &node, const char *name) {
  return std::stoll(node.attribute(name).value());
}

// Where each element of the class stands, turned back into scene coordinates.
std::vector<Mark> PictureMarks(const pugi::xml_document &svg, const std::string &kind) {
  std::vector<Mark> marks;
  for (const pugi::xpath_node &found : svg.select_nodes(("//*[@class='" + kind + "']").c_str())) {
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

std::string Preview(const Grid &grid, const std::string &mapPath = "maps/universe.xml") {
  std::string svg;
  ks::WritePreview(svg, grid.Scene(), mapPath);
  return svg;
}

pugi::xml_document Parse(const std::string &svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(svg.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  return doc;
}

std::vector<std::string> LegendLines(const pugi::xml_document &svg) {
  std::vector<std::string> lines;
  for (const pugi::xpath_node &found : svg.select_nodes("//text[@class='legend']"))
    lines.push_back(found.node().child_value());
  return lines;
}

// A 5 x 4 grid with gate flags on its edges and sectors that are present but not drawn.
Grid MixedGrid() {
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
  ks::TSector &undrawn = grid.sectors(2, 3);
  undrawn.Present = undrawn.Title.Enabled = true;
  SetAllGates(undrawn);
  ks::TSector &southEast = grid.Draw(4, 5);
  southEast.Title.Enabled = true;
  SetAllGates(southEast); // R and D lie on the edge
  ks::TSector &absent = grid.sectors(3, 1);
  absent.Box.Enabled = absent.Title.Enabled = true;
  return grid;
}

TEST(WritePreview, OneShapeForEachBoxTitleAndGateLineAtItsPosition) {
  const Grid grid = MixedGrid();
  std::string scene;
  ks::WriteBody(scene, grid.Scene(), "maps/universe.xml", Stamp);
  const pugi::xml_document svg = Parse(Preview(grid));

  const std::vector<Mark> boxes = SceneMarks(scene, "// Box");
  const std::vector<Mark> titles = SceneMarks(scene, "// Titles");
  const std::vector<Mark> gates = SceneMarks(scene, "// Gates");
  ASSERT_EQ(boxes.size(), 4u);
  ASSERT_EQ(titles.size(), 3u);
  ASSERT_EQ(gates.size(), 8u);
  EXPECT_EQ(PictureMarks(svg, "box"), boxes);
  EXPECT_EQ(PictureMarks(svg, "title"), titles);
  EXPECT_EQ(PictureMarks(svg, "gate"), gates);
  EXPECT_EQ(LegendLines(svg),
            (std::vector<std::string>{"Boxes: 4", "Titles: 3, labelled column,row",
                                      "Gates: 8, 2 facing pairs joined", "Map: universe.xml"}));

  // The extent as the settings give it; the used grid's cells centred on the boxes.
  const auto rect = [&](const char *kind) {
    const pugi::xml_node r =
        svg.select_node(("//rect[@class='" + std::string(kind) + "']").c_str()).node();
    return std::tuple(Attr(r, "x"), Attr(r, "y"), Attr(r, "width"), Attr(r, "height"));
  };
  EXPECT_EQ(rect("extent"), std::tuple(-36500, -54000, 226700, 138000));
  EXPECT_EQ(rect("grid"), std::tuple(-36500 - 45340 / 2, -54000 - 34500 / 2, 5 * 45340, 4 * 34500));
}

TEST(WritePreview, JoinsOnlyWrittenGatesThatFaceEachOther) {
  Grid grid;
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 3;
  grid.Layout();
  ks::TSector &a = grid.Draw(1, 1);
  a.GateR.Enabled = a.GateD.Enabled = true;
  ks::TSector &b = grid.Draw(1, 2);
  b.GateL.Enabled = b.GateR.Enabled = b.GateD.Enabled = true;
  grid.Draw(1, 3); // its L gate is not selected
  ks::TSector &c = grid.Draw(2, 1);
  c.GateU.Enabled = true;
  ks::TSector &undrawn = grid.sectors(2, 2);
  undrawn.Present = undrawn.GateU.Enabled = true;

  const pugi::xml_document svg = Parse(Preview(grid));
  std::vector<std::tuple<long long, long long, long long, long long>> links;
  for (const pugi::xpath_node &found : svg.select_nodes("//*[@class='link']")) {
    const pugi::xml_node line = found.node();
    EXPECT_STREQ(line.name(), "line");
    links.emplace_back(Attr(line, "x1"), -Attr(line, "y1"), Attr(line, "x2"), -Attr(line, "y2"));
  }
  std::sort(links.begin(), links.end());
  const auto join = [](const ks::TBodObject &from, const ks::TBodObject &to) {
    return std::tuple<long long, long long, long long, long long>(from.X, from.Y, to.X, to.Y);
  };
  auto expected = std::vector{join(a.GateR, b.GateL), join(a.GateD, c.GateU)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(links, expected);
  EXPECT_EQ(LegendLines(svg)[2], "Gates: 6, 2 facing pairs joined");
}

TEST(WritePreview, MapNameIsEscapedAndShownWithoutItsFolder) {
  Grid grid;
  grid.Layout();
  const std::string svg = Preview(grid, "mods/<a&b>\"q'\x01\xFF.xml");
  const std::string shown = "&lt;a&amp;b&gt;&quot;q&apos;\xEF\xBF\xBD\xEF\xBF\xBD.xml";
  EXPECT_NE(svg.find(">Map: " + shown + "</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>Kestrin preview of " + shown + "</title>"), std::string::npos);
  EXPECT_EQ(svg.find("mods/"), std::string::npos);
  EXPECT_EQ(svg.find_first_of(std::string("\x01\xFF", 2)), std::string::npos);

  const pugi::xml_document doc = Parse(svg);
  EXPECT_EQ(LegendLines(doc)[3], "Map: <a&b>\"q'\xEF\xBF\xBD\xEF\xBF\xBD.xml");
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

  const std::vector<std::string> plain = {"svg", "title", "g", "rect", "circle", "line", "text"};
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

TEST(XmlText, EscapesMarkupAndReplacesWhatIsNoXmlCharacter) {
  const std::string bad = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"universe.xml", "universe.xml"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"\xC3\xA9\xD0\xBA\xE2\x82\xAC\xF0\x9F\x9A\x80",
       "\xC3\xA9\xD0\xBA\xE2\x82\xAC\xF0\x9F\x9A\x80"},
      {"a\x01"
       "b\tc\nd\x7F",
       "a" + bad + "b" + bad + "c" + bad + "d\x7F"},
      {"\xFF"
       "a",
       bad + "a"},
      {"\x80"
       "a",
       bad + "a"},
      {"\xE2\x82"
       "a",
       bad + bad + "a"},                           // cut short: the good character after it stays
      {"\xC0\xAF", bad + bad},                     // overlong "/"
      {"\xED\xA0\x80", bad + bad + bad},           // a surrogate
      {"\xEF\xBF\xBE", bad},                       // U+FFFE
      {"\xF4\x90\x80\x80", bad + bad + bad + bad}, // beyond U+10FFFF
      {"\xF0\x9F", bad + bad},
  };
  for (const auto &[text, escaped] : cases)
    EXPECT_EQ(ks::XmlText(text), escaped) << text;
}

} // namespace
