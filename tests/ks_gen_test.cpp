/*
 * Checks the text of the generated scene and the SVG preview drawn from the same data. A test
 * fills a Grid by hand, first the size, then Layout for names and positions where they matter,
 * then the flags of single sectors, and hands its Scene to a writer whose output is compared with
 * the expected text. For the preview, the scene text and the parsed SVG are both reduced to sorted
 * lists of Mark, so a shape that is missing, added or out of place shows as a difference.
 */
#include "ks_gen.h"
#include "ks_init.h"
#include "ks_utils.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <compare>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The end of a box line, from behind the Z coordinate; scene lines end in CR LF.
const std::string BoxTail = "0.000000; 0.000000; 0.000000; 0.000000; -1; -1; }\r\n";

ks::TSettings DefaultSettings() {
  std::ostringstream sink;
  ks::Console console(sink);
  return ks::ReadSettings(ks::IniFile(""), "map.xml", console).Settings;
}

// A scene under construction. A change of GalaxyCols or GalaxyRows must come before Layout, which
// works out the positions from them: 24 columns over a width of 226700 are 9445 apart, the
// fraction dropped, so column 2 stands at -36500 + 9445 = -27055.
struct Grid {
  // Names and positions of the default layout, with no sector drawn yet.
  void Layout() {
    settings.BoxMode = ks::smNone;
    ks::LayoutGrid(settings, sectors);
  }
  // A box line needs both flags. The returned reference lets a test switch on the title and gates
  // of the same sector.
  ks::TSector &Draw(int row, int col) {
    ks::TSector &s = sectors(row, col);
    s.Present = s.Box.Enabled = true;
    return s;
  }
  ks::TScene Scene() const { return {settings, cells, sectors}; }

  ks::TSettings settings = DefaultSettings();
  ks::TStdMapCells cells;
  ks::TSectors sectors;
};

using Writer = void (*)(std::string &, const ks::TScene &, std::int32_t &);

// objectNo holds the number for the first line on entry and the next free one afterwards; it stays
// as it was if no line is written.
std::string Write(Writer writer, const Grid &grid, std::int32_t &objectNo) {
  std::string out;
  writer(out, grid.Scene(), objectNo);
  return out;
}

// The flags alone give no lines: a gate is written when its sector is drawn and the neighbour on
// that side lies inside the grid.
void SetAllGates(ks::TSector &s) {
  s.GateL.Enabled = s.GateR.Enabled = s.GateU.Enabled = s.GateD.Enabled = true;
}

// A box is named by column and row, 0312, and a title puts a 1 before that. A gate name adds the
// neighbour it leads to, so 03120212 goes from column 3, row 12 to column 2, row 12. Gates stand
// 3600 from the box, hence L at -17610 - 3600 = -21210, and the title stands 100 to the east and
// 2500 to the north.
TEST(Writers, SectorOfColumn3Row12WritesItsBoxTitleAndGateLines) {
  Grid grid;
  grid.Layout();
  ks::TSector &s = grid.Draw(12, 3);
  s.Title.Enabled = true;
  SetAllGates(s);

  std::int32_t no = 5;
  EXPECT_EQ(Write(ks::WriteBoxes, grid, no),
            "// Box\r\n"
            "P   5; B  312; N 0312; { 0x2002; -17610; -21900;  7700; 0.000000; 0.000000; "
            "0.000000; 0.000000; -1; -1; }\r\n");
  EXPECT_EQ(no, 6);

  no = 123;
  EXPECT_EQ(Write(ks::WriteTitles, grid, no),
            "// Titles\r\n"
            "P 123; B 10312; N 10312; { 0x2002; -17510; -19400;  8900; 0.020000; 0.000000; "
            "0.000000; 1.000000; -1; -1; }\r\n");
  EXPECT_EQ(no, 124);

  no = 1000;
  EXPECT_EQ(Write(ks::WriteGates, grid, no),
            "// Gates\r\n"
            "P 1000; B  3120212; N 03120212; { 0x2002; -21210; -21900;  7400; 0.000000; "
            "0.000000; 0.000000;  0.000000; -1; -1; } //L\r\n"
            "P 1001; B  3120412; N 03120412; { 0x2002; -14010; -21900;  7400; 0.500000; "
            "1.000000; 0.000000;  0.000000; -1; -1; } //R\r\n"
            "P 1002; B  3120311; N 03120311; { 0x2002; -17610; -18300;  7400; 0.250000; "
            "0.000000; 0.000000; -1.000000; -1; -1; } //U\r\n"
            "P 1003; B  3120313; N 03120313; { 0x2002; -17610; -25500;  7400; 0.250000; "
            "0.000000; 0.000000; -1.000000; -1; -1; } //D\r\n");
  EXPECT_EQ(no, 1004);
}

struct BoxCase {
  std::string body, name;
  std::int32_t objectNo, x, y, z;
  std::string line;
};

// The object number is padded to 3 characters, X and Y to 6 and Z to 5. A longer number such as
// 1000000 widens its line, and Body and Name go in unaltered, even with a semicolon or brace in
// them.
TEST(WriteBoxes, FieldsArePaddedButNeverCut) {
  const BoxCase cases[] = {
      {" 312", "0312", 2, -17610, -21900, 7700,
       "P   2; B  312; N 0312; { 0x2002; -17610; -21900;  7700; " + BoxTail},
      {" 312", "0312", 99, 5, -5, 0,
       "P  99; B  312; N 0312; { 0x2002;      5;     -5;     0; " + BoxTail},
      {" 312", "0312", 1000, 1000000, 0, -10000,
       "P 1000; B  312; N 0312; { 0x2002; 1000000;      0; -10000; " + BoxTail},
      {"a;b}", "", 7, 123456, -12345, 12345,
       "P   7; B a;b}; N ; { 0x2002; 123456; -12345; 12345; " + BoxTail},
  };
  for (const BoxCase &c : cases) {
    SCOPED_TRACE(c.line);
    Grid grid;
    ks::TBodObject &box = grid.Draw(1, 1).Box;
    box.Body = c.body;
    box.Name = c.name;
    box.X = c.x;
    box.Y = c.y;
    box.Z = c.z;
    std::int32_t no = c.objectNo;
    EXPECT_EQ(Write(ks::WriteBoxes, grid, no), "// Box\r\n" + c.line);
    EXPECT_EQ(no, c.objectNo + 1);
  }
}

TEST(WriteBoxes, GoesRowByRowAndSkipsUndrawnSectors) {
  Grid grid;
  grid.Layout();
  // Drawn in the opposite order to the one expected: row 1, column 2 is written before row 2,
  // column 1.
  grid.Draw(2, 1);
  grid.Draw(1, 2);
  grid.sectors(1, 3).Present = true; // present without a box
  grid.sectors(1, 4).Box.Enabled = true;
  std::int32_t no = 2;
  EXPECT_EQ(Write(ks::WriteBoxes, grid, no),
            "// Box\r\n"
            "P   2; B  201; N 0201; { 0x2002; -27055;  54000;  7700; " +
                BoxTail + "P   3; B  102; N 0102; { 0x2002; -36500;  47100;  7700; " + BoxTail);
  EXPECT_EQ(no, 4);
}

struct TitleCase {
  double rotate;
  std::int32_t z;
  std::string line;
};

TEST(WriteTitles, RotationFollowsZWhateverItsWidth) {
  const std::string rest = "; 0.000000; 0.000000; 1.000000; -1; -1; }\r\n";
  const std::string head = "P   2; B 10101; N 10101; { 0x2002; -36400;  56500; ";
  // Z is padded to 5 characters and the rotation follows after one blank, so a minus sign or a
  // wider Z moves the rest of the line along.
  const TitleCase cases[] = {
      {0.02, 8900, head + " 8900; 0.020000" + rest},
      {0, 8900, head + " 8900; 0.000000" + rest},
      {-0.35, 8900, head + " 8900; -0.350000" + rest},
      {0.02, -10000, head + "-10000; 0.020000" + rest},
  };
  for (const TitleCase &c : cases) {
    SCOPED_TRACE(c.line);
    Grid grid;
    grid.Layout();
    // Set after Layout and still seen in the line: the rotation comes from the settings at the
    // time of writing, Z from the sector.
    grid.settings.TtlRotate = c.rotate;
    ks::TSector &s = grid.Draw(1, 1);
    s.Title.Enabled = true;
    s.Title.Z = c.z;
    std::int32_t no = 2;
    EXPECT_EQ(Write(ks::WriteTitles, grid, no), "// Titles\r\n" + c.line);
    EXPECT_EQ(no, 3);
  }
}

TEST(WriteTitles, TitleNeedsPresentBoxAndTitleFlags) {
  struct {
    bool present, box, title, written;
  } const cases[] = {{true, true, true, true},
                     {true, false, true, false},
                     {false, true, true, false},
                     {true, true, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.present << c.box << c.title);
    Grid grid;
    grid.Layout();
    ks::TSector &s = grid.sectors(1, 1);
    s.Present = c.present;
    s.Box.Enabled = c.box;
    s.Title.Enabled = c.title;
    std::int32_t no = 2;
    const std::string out = Write(ks::WriteTitles, grid, no);
    // The heading is written either way, so output equal to the heading alone means that there is
    // no title line.
    EXPECT_EQ(out == "// Titles\r\n", !c.written) << out;
    EXPECT_EQ(no, c.written ? 3 : 2);
  }
}

TEST(WriteGates, GatesOnTheGridEdgeAndOfUndrawnSectorsWriteNothing) {
  Grid grid;
  grid.Layout();
  // This corner keeps R and D, since L and U would lead off the grid; the opposite corner (20, 24)
  // keeps L and U. The neighbour itself need not be drawn: R leads to a sector without a box here.
  SetAllGates(grid.Draw(1, 1));
  SetAllGates(grid.sectors(12, 3)); // flags set, box not drawn
  grid.sectors(12, 3).Present = true;
  SetAllGates(grid.Draw(20, 24));
  std::int32_t no = 2;
  EXPECT_EQ(Write(ks::WriteGates, grid, no),
            "// Gates\r\n"
            "P   2; B  1010201; N 01010201; { 0x2002; -32900;  54000;  7400; 0.500000; "
            "1.000000; 0.000000;  0.000000; -1; -1; } //R\r\n"
            "P   3; B  1010102; N 01010102; { 0x2002; -36500;  50400;  7400; 0.250000; "
            "0.000000; 0.000000; -1.000000; -1; -1; } //D\r\n"
            "P   4; B 24202320; N 24202320; { 0x2002; 177135; -77100;  7400; 0.000000; "
            "0.000000; 0.000000;  0.000000; -1; -1; } //L\r\n"
            "P   5; B 24202419; N 24202419; { 0x2002; 180735; -73500;  7400; 0.250000; "
            "0.000000; 0.000000; -1.000000; -1; -1; } //U\r\n");
  EXPECT_EQ(no, 6);
}

TEST(WriteGates, SingleSectorGridWritesOnlyTheHeading) {
  Grid grid;
  // With one sector there are no neighbours, so four gate flags give no line and the object number
  // stays 2.
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 1;
  grid.Layout();
  SetAllGates(grid.Draw(1, 1));
  std::int32_t no = 2;
  EXPECT_EQ(Write(ks::WriteGates, grid, no), "// Gates\r\n");
  EXPECT_EQ(no, 2);
}

// Rounding to six significant digits comes first, then six decimals are printed: 1.570796 becomes
// 1.57080 and is shown as 1.570800, and 123456.7 becomes 123457.000000. A negative value that
// rounds to zero loses its sign.
TEST(RotationText, SixSignificantDigitsAndSixDecimals) {
  const std::pair<double, std::string> cases[] = {
      {0.02, "0.020000"},      {0, "0.000000"},           {1.570796, "1.570800"},
      {-0.35, "-0.350000"},    {12.3456789, "12.345700"}, {123456.7, "123457.000000"},
      {0.0000006, "0.000001"}, {0.0000004, "0.000000"},   {-0.0000004, "0.000000"},
  };
  for (const auto &[value, text] : cases)
    EXPECT_EQ(ks::RotationText(value), text) << value;
}

TEST(GenerationStamp, DayMonthYearThenTwoBlanksAndTime) {
  // std::tm counts months from 0 and years from 1900, so tm_mon 0 must come out as 01 and 11 as
  // 12.
  std::tm jan{};
  jan.tm_mday = 2;
  jan.tm_mon = 0;
  jan.tm_year = 2024 - 1900;
  jan.tm_hour = 3;
  jan.tm_min = 4;
  jan.tm_sec = 5;
  EXPECT_EQ(ks::GenerationStamp(jan), "02-01-2024  03:04:05");
  std::tm dec{};
  dec.tm_mday = 31;
  dec.tm_mon = 11;
  dec.tm_year = 1999 - 1900;
  dec.tm_hour = 23;
  dec.tm_min = 59;
  dec.tm_sec = 58;
  EXPECT_EQ(ks::GenerationStamp(dec), "31-12-1999  23:59:58");
}

// Std map shows the low half of these cells as a hexadecimal digit: 0x4A gives A, and 0x40 gives
// 0, unlike an unset cell, which is blank. Sect map shows the gate flags of a present sector as a
// sum, U 1, D 2, L 4 and R 8: R and D at (1, 2) make A, and no gates at (1, 5) make 0. What lies
// beyond the 6 by 2 grid is left out.
TEST(MapComments, StdAndSectBlocksOfASixByTwoGrid) {
  Grid grid;
  grid.settings.GalaxyCols = 6;
  grid.settings.GalaxyRows = 2;
  grid.cells(1, 2) = 0x43;
  grid.cells(1, 4) = 0x4A;
  grid.cells(1, 5) = 0x40;
  grid.cells(1, 7) = 0x41; // outside the used grid
  grid.cells(3, 1) = 0x41;
  auto present = [&](int row, int col) -> ks::TSector & {
    grid.sectors(row, col).Present = true;
    return grid.sectors(row, col);
  };
  present(1, 2).GateR.Enabled = true;
  grid.sectors(1, 2).GateD.Enabled = true;
  present(1, 3).GateL.Enabled = true;
  present(1, 5);
  present(2, 2).GateU.Enabled = true;
  SetAllGates(grid.sectors(2, 4)); // not present
  present(1, 7);
  present(3, 1);

  std::string out;
  ks::WriteStdMapComment(out, grid.Scene());
  EXPECT_EQ(out, "// Std map\r\n"
                 "//01 = \" 3 A0 \"\r\n"
                 "//02 = \"      \"\r\n"
                 "\r\n");
  out.clear();
  ks::WriteSectMapComment(out, grid.Scene());
  EXPECT_EQ(out, "// Sect map\r\n"
                 "//01 = \" A4 0 \"\r\n"
                 "//02 = \" 1    \"\r\n"
                 "\r\n");
}

TEST(MapComments, FullGridWithoutStandardMapShowsBlankRowsNumberedTo20) {
  Grid grid;
  // The default grid has 24 columns and 20 rows. A row keeps its full width although no cell is
  // set, and its number has two digits.
  std::string expected = "// Std map\r\n";
  for (int r = 1; r <= 20; ++r)
    expected += std::string(r < 10 ? "//0" : "//") + std::to_string(r) + " = \"" +
                std::string(24, ' ') + "\"\r\n";
  expected += "\r\n";
  std::string out;
  ks::WriteStdMapComment(out, grid.Scene());
  EXPECT_EQ(out, expected);
}

TEST(HeaderText, NoticeLineThenVersionAndCamera) {
  const std::string header(ks::HeaderText);
  const std::string notice = header.substr(0, header.find("\r\n") + 2);
  // rfind with position 0 tests for a beginning. The text between that and the closing dashes is
  // left open by this test.
  EXPECT_EQ(notice.rfind("// --- Kestrin X2/X3 v00.14.xml ", 0), 0u) << notice;
  EXPECT_TRUE(notice.ends_with(" ---\r\n")) << notice;
  EXPECT_EQ(header.substr(notice.size()),
            "VER: 3;\r\n"
            "P 0; B -1; N Camera01; c { 0x0808; 0; 0; -19818; 0; 0; 32; 0.000000; 1.570796; "
            "-1; -1; } // 0\r\n");
}

// A fixed time keeps the expected text independent of the clock.
const std::string Stamp = "02-01-2024  03:04:05";

std::string Opening(const std::string &path) {
  return "// --- Generated from " + path + "   " + Stamp + "\r\n" + std::string(ks::HeaderText);
}

TEST(WriteBody, NothingDrawnGivesHeaderAndEmptySections) {
  Grid grid;
  grid.Layout();
  std::string out;
  ks::WriteBody(out, grid.Scene(), "maps/universe.xml", Stamp);
  // The three headings are written even with nothing below them, and the default Debug adds no map
  // blocks.
  EXPECT_EQ(out, Opening("maps/universe.xml") + "// Box\r\n// Titles\r\n// Gates\r\n");
}

// One count runs through the sections: boxes 2 and 3, title 4, gates 5 and 6. The three columns
// are 226700 / 3 = 75566 apart, so the third stands at -36500 + 2 * 75566 = 114632.
TEST(WriteBody, NumbersRunFrom2AcrossSectionsAndDebugBitsAddBlocks) {
  Grid grid;
  grid.settings.GalaxyCols = 3;
  grid.settings.GalaxyRows = 1;
  grid.Layout();
  grid.cells(1, 2) = 0x47;
  ks::TSector &west = grid.Draw(1, 1);
  west.GateL.Enabled = west.GateR.Enabled = true; // L is on the edge
  ks::TSector &middle = grid.sectors(1, 2);       // present, box not drawn
  middle.Present = middle.Title.Enabled = true;
  middle.GateL.Enabled = middle.GateR.Enabled = true;
  ks::TSector &east = grid.Draw(1, 3);
  east.Title.Enabled = true;
  SetAllGates(east); // only L lies inside the grid

  const std::string sections =
      "// Box\r\n"
      "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " +
      BoxTail + "P   3; B  301; N 0301; { 0x2002; 114632;  54000;  7700; " + BoxTail +
      "// Titles\r\n"
      "P   4; B 10301; N 10301; { 0x2002; 114732;  56500;  8900; 0.020000; 0.000000; "
      "0.000000; 1.000000; -1; -1; }\r\n"
      "// Gates\r\n"
      "P   5; B  1010201; N 01010201; { 0x2002; -32900;  54000;  7400; 0.500000; 1.000000; "
      "0.000000;  0.000000; -1; -1; } //R\r\n"
      "P   6; B  3010201; N 03010201; { 0x2002; 111032;  54000;  7400; 0.000000; 0.000000; "
      "0.000000;  0.000000; -1; -1; } //L\r\n";
  const std::string stdBlock = "// Std map\r\n//01 = \" 7 \"\r\n\r\n";
  // These are the flags as set, not the gates written: L and R give 4 + 8 = C for the first two
  // sectors, and the third shows F although its L alone is written.
  const std::string sectBlock = "// Sect map\r\n//01 = \"CCF\"\r\n\r\n";

  // 0x10000 in Debug adds the Std map and 0x20000 the Sect map, in that order. The lower 16 bits
  // add nothing to the scene, and -1 has every bit set.
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, ""},
      {1, ""},
      {0xFFFF, ""},
      {0x10000, stdBlock},
      {0x20000, sectBlock},
      {0x30000, stdBlock + sectBlock},
      {-1, stdBlock + sectBlock},
  };
  for (const auto &[debug, blocks] : cases) {
    SCOPED_TRACE(debug);
    grid.settings.Debug = debug;
    std::string out;
    ks::WriteBody(out, grid.Scene(), "./maps/a b.xml", Stamp);
    EXPECT_EQ(out, Opening("./maps/a b.xml") + sections + blocks);
  }
}

// --- the preview picture

struct Mark {
  long long x = 0, y = 0; // scene coordinates, Y to the north
  std::string label;
  auto operator<=>(const Mark &) const = default;
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // Blanks before a field are padding and are dropped. A field of nothing but blanks would make
  // substr throw; object lines have none, as they end in a brace.
  for (std::string field; std::getline(in, field, ';');)
    fields.push_back(field.substr(field.find_first_not_of(' ')));
  return fields;
}

// X and Y of every object line in the section under heading; a title also gives its
// column and row, read from its name "1ccrr".
std::vector<Mark> SceneMarks(const std::string &scene, const std::string &heading) {
  // A line that begins with // opens the wanted section or closes it; the //L behind a gate does
  // not count, as it stands at the end of its line. The camera line starts with P too, but comes
  // before the section headings and is passed over.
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
        // Field 2 is the name: N 10301 is cut to 10301, then to 03 and 01, and gives the label 3,1
        // that the picture shows.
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

// pugixml gives empty text for a missing attribute and std::stoll throws on that, so a missing
// attribute cannot pass for 0.
long long Attr(const pugi::xml_node &node, const char *name) {
  return std::stoll(node.attribute(name).value());
}

// Where each element of the class stands, turned back into scene coordinates.
std::vector<Mark> PictureMarks(const pugi::xml_document &svg, const std::string &kind) {
  // Y grows downwards in SVG and northwards in the scene, hence the minus signs. A rect is placed
  // by its corner, so half its width and height are added to reach the point that the scene names.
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
  // Tests pick lines by index, 2 for the gates and 3 for the map name, so their order counts.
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
  // The four drawn sectors give 2 gates apiece: R and D here, L and D of (1, 2), U and R of (2,
  // 2), L and U of (4, 5). Two pairs face each other: R here with L of (1, 2), and D of (1, 2)
  // with U of (2, 2).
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
  // Not present, so its box and title flags may give no shape.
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
  // The counts are fixed first, so that the comparisons below cannot pass on empty lists.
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
  // The corner is the north-west one, with the sign of Y turned. Cells measure 226700 / 5 = 45340
  // by 138000 / 4 = 34500, and the grid starts half a cell before the first box, at -59170 and
  // -71250.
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
  // D of the sector above faces this one, whose box is not drawn, so that gate stays unjoined
  // although it is among the 6 written. The same holds for the R gate facing (1, 3).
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
  // A join runs from an R gate to the L gate east of it, or from a D gate to the U gate south of
  // it; swapped ends would not match.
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
  // The raw text is searched for the escapes; the parse at the end shows that they lead back to
  // the characters of the name, with one replacement character for \x01 and one for \xFF.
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
  // This rules out comments and CDATA sections too, which begin the same way.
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
      // Attributes that start with on are event handlers in SVG, such as onclick. Looking for href
      // anywhere in the name catches xlink:href as well.
      EXPECT_FALSE(name.find("href") != std::string::npos || name.starts_with("on") ||
                   name == "style" || value.find("url(") != std::string::npos)
          << name << "=" << value;
    }
    // Text nodes have no name and would fail the check against the list, so elements alone are
    // followed.
    for (const pugi::xml_node &child : node.children())
      if (child.type() == pugi::node_element)
        pending.push_back(child);
  }
}

// A byte that is no part of a good character gets its own replacement: \xE2\x82 before an a gives
// two, and the a stays. U+FFFE is well formed but not allowed in XML, so its three bytes give one.
// Tab and LF are replaced as well, while \x7F stays. Some literals are split because a and b are
// hexadecimal digits and would join the escape before them.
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
