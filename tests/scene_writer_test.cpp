// The scene writer: every section and line kind byte for byte.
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

// Checks the text that the scene writers produce, down to blanks, decimals and CR LF line ends. A
// test sets flags and positions on a Grid, hands its scene to a writer and compares the result
// with literal lines. Object numbers pass through a counter that the caller starts and a section
// writer raises by one for each object line, so the tests check the counter as well as the text.
// WriteBody comes last, because its output joins the header, the three sections and the map
// comments that the earlier tests pin one by one.
const std::string BoxTail = "0.000000; 0.000000; 0.000000; 0.000000; -1; -1; }\r\n";

// With the default settings the column step is (190200 + 36500) / 24 = 9445 in whole numbers, and
// the row step is (54000 + 84000) / 20 = 6900. Column 3 thus lies at -36500 + 2 * 9445 = -17610
// and row 12 at 54000 - 11 * 6900 = -21900. Z is the middle of -9000 and 24400, which is 7700.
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

  // A title stands at its box plus both numbers of each title shift: Y is -21900 + 3200 - 700 =
  // -19400 and Z is 7700 + 1200 = 8900. The leading 1 of 10312 keeps the title's name apart from
  // the box's 0312.
  no = 123;
  EXPECT_EQ(Write(ks::WriteTitles, grid, no),
            "// Titles\r\n"
            "P 123; B 10312; N 10312; { 0x2002; -17510; -19400;  8900; 0.020000; 0.000000; "
            "0.000000; 1.000000; -1; -1; }\r\n");
  EXPECT_EQ(no, 124);

  // A gate's name joins the column and row of its sector with those of the neighbour it leads to:
  // 03 12 02 12 for L, and rows 11 and 13 for U and D, since Y falls as the rows grow. The B field
  // shows a leading zero as a blank.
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

// Numbers are filled with blanks on the left, to 3 characters for the object number, 6 for X and Y
// and 5 for Z. A longer one, such as 1000000, keeps its digits and pushes the rest of the line to
// the right.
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
    // The case sets every field of the box that varies in the line, so no Layout is needed first.
    ks::TBodObject &box = grid.Draw(1, 1).Box;
    // Body and name are copied into the line unchanged: "a;b}" keeps its separator and brace, and
    // an empty name leaves only the blank after N.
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

// Row 2 is drawn before row 1, yet the sector of row 1 is written first and gets number 2. Indexes
// are row then column, while names are column then row, so sectors(1, 2) is written as 0201.
TEST(WriteBoxes, GoesRowByRowAndSkipsUndrawnSectors) {
  Grid grid;
  grid.Layout();
  grid.Draw(2, 1);
  grid.Draw(1, 2);
  grid.sectors(1, 3).Present = true; // present without a box
  // This is the opposite half, a box without a present sector. Neither flag alone gives a line or
  // uses up a number.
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

// The rotation is not padded: one blank follows the semicolon after Z, whether Z overflows its
// width or the rotation starts with a minus sign.
TEST(WriteTitles, RotationFollowsZWhateverItsWidth) {
  const std::string rest = "; 0.000000; 0.000000; 1.000000; -1; -1; }\r\n";
  const std::string head = "P   2; B 10101; N 10101; { 0x2002; -36400;  56500; ";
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
    // The writer takes the rotation from the settings and Z from the sector, so both changes reach
    // the line although Layout has already run.
    grid.settings.TtlRotate = c.rotate;
    ks::TSector &s = grid.Draw(1, 1);
    s.Title.Enabled = true;
    s.Title.Z = c.z;
    std::int32_t no = 2;
    EXPECT_EQ(Write(ks::WriteTitles, grid, no), "// Titles\r\n" + c.line);
    EXPECT_EQ(no, 3);
  }
}

// Only the case with all three flags set gives a line; the others each clear one flag.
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
    // The heading is written even without titles, so output equal to the bare heading means that
    // the title was skipped. A skipped title must also leave the counter at 2, or the numbers
    // would get gaps.
    EXPECT_EQ(out == "// Titles\r\n", !c.written) << out;
    EXPECT_EQ(no, c.written ? 3 : 2);
  }
}

// A gate needs a present sector with its box and a neighbour inside the grid. Sector (1, 1)
// therefore loses L and U, sector (20, 24) loses R and D, and the four lines left are numbered 2
// to 5 without a gap.
TEST(WriteGates, GatesOnTheGridEdgeAndOfUndrawnSectorsWriteNothing) {
  Grid grid;
  grid.Layout();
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
  // The grid size has to be set before Layout, which derives the positions from it. With one
  // column and one row, all four neighbours lie outside.
  grid.settings.GalaxyCols = grid.settings.GalaxyRows = 1;
  grid.Layout();
  SetAllGates(grid.Draw(1, 1));
  std::int32_t no = 2;
  EXPECT_EQ(Write(ks::WriteGates, grid, no), "// Gates\r\n");
  EXPECT_EQ(no, 2);
}

// The value is first rounded to six significant digits and then printed with six decimals:
// 1.570796 becomes 1.5708 and is shown as 1.570800. A negative value that rounds to zero loses its
// minus sign.
TEST(RotationText, SixSignificantDigitsAndSixDecimals) {
  const std::pair<double, std::string> cases[] = {
      {0.02, "0.020000"},      {0, "0.000000"},           {1.570796, "1.570800"},
      {-0.35, "-0.350000"},    {12.3456789, "12.345700"}, {123456.7, "123457.000000"},
      {0.0000006, "0.000001"}, {0.0000004, "0.000000"},   {-0.0000004, "0.000000"},
  };
  for (const auto &[value, text] : cases)
    EXPECT_EQ(ks::RotationText(value), text) << value;
}

// In std::tm months count from 0 and years from 1900, so tm_mon 0 must be shown as 01 and tm_mon
// 11 as 12. The first date also shows that one-digit parts are filled to two.
TEST(GenerationStamp, DayMonthYearThenTwoBlanksAndTime) {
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

// Only 6 columns and 2 rows are in use, so the entries in column 7 and row 3 must not show. A
// standard map cell is shown by its low hex digit, 0x4A as A and 0x40 as 0, while a cell of 0 is a
// blank.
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
  // The digit of the Sect map adds 1 for U, 2 for D, 4 for L and 8 for R, so this sector with R
  // and D shows 8 + 2 = A. A present sector without gates shows 0, and one that is not present
  // stays blank whatever its gates are.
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
  std::string expected = "// Std map\r\n";
  for (int r = 1; r <= 20; ++r)
    expected += std::string(r < 10 ? "//0" : "//") + std::to_string(r) + " = \"" +
                std::string(24, ' ') + "\"\r\n";
  expected += "\r\n";
  std::string out;
  ks::WriteStdMapComment(out, grid.Scene());
  EXPECT_EQ(out, expected);
}

// Only the start and the end of the notice line are compared, so its middle may change freely. All
// that follows it is compared whole.
TEST(HeaderText, NoticeLineThenVersionAndCamera) {
  const std::string header(ks::HeaderText);
  const std::string notice = header.substr(0, header.find("\r\n") + 2);
  EXPECT_EQ(notice.rfind("// --- Kestrin X2/X3 v00.14.xml ", 0), 0u) << notice;
  EXPECT_TRUE(notice.ends_with(" ---\r\n")) << notice;
  EXPECT_EQ(header.substr(notice.size()),
            "VER: 3;\r\n"
            "P 0; B -1; N Camera01; c { 0x0808; 0; 0; -19818; 0; 0; 32; 0.000000; 1.570796; "
            "-1; -1; } // 0\r\n");
}

// WriteBody takes the stamp as an argument, so a fixed one keeps the expected text independent of
// the clock.
const std::string Stamp = "02-01-2024  03:04:05";

// The text expected ahead of the first section: the generation line, with three blanks between
// path and stamp, and then the fixed header.
std::string Opening(const std::string &path) {
  return "// --- Generated from " + path + "   " + Stamp + "\r\n" + std::string(ks::HeaderText);
}

TEST(WriteBody, NothingDrawnGivesHeaderAndEmptySections) {
  Grid grid;
  grid.Layout();
  std::string out;
  ks::WriteBody(out, grid.Scene(), "maps/universe.xml", Stamp);
  EXPECT_EQ(out, Opening("maps/universe.xml") + "// Box\r\n// Titles\r\n// Gates\r\n");
}

// One counter runs through the sections: boxes take 2 and 3, the title 4 and the gates 5 and 6.
// With 3 columns the step is 226700 / 3 = 75566, which puts column 3 at -36500 + 2 * 75566 =
// 114632.
TEST(WriteBody, NumbersRunFrom2AcrossSectionsAndDebugBitsAddBlocks) {
  Grid grid;
  grid.settings.GalaxyCols = 3;
  grid.settings.GalaxyRows = 1;
  grid.Layout();
  grid.cells(1, 2) = 0x47;
  ks::TSector &west = grid.Draw(1, 1);
  west.GateL.Enabled = west.GateR.Enabled = true; // L is on the edge
  // Without its box this sector gives no box, title or gate line, yet it still shows in the Sect
  // map.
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
  // The Std map digit comes from the cell, not from the sector drawn there.
  const std::string stdBlock = "// Std map\r\n//01 = \" 7 \"\r\n\r\n";
  // L and R add up to 4 + 8 = C, and all four gates to F. Gates that point off the grid count
  // here, though they get no gate line.
  const std::string sectBlock = "// Sect map\r\n//01 = \"CCF\"\r\n\r\n";

  // Bit 0x10000 adds the Std map and bit 0x20000 the Sect map. The low 16 bits add neither, and -1
  // has both bits set.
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

// The path stands in a comment line, where a line break would end the comment and leave the rest
// to be read as an object line. Control bytes are replaced one for one, so CR LF gives two
// question marks, while blanks and the bytes 0x80 and 0xFF stay.
TEST(WriteBody, ControlCharactersOfTheMapPathAreQuestionMarksInTheGenerationLine) {
  Grid grid;
  grid.Layout();
  const std::pair<std::string, std::string> cases[] = {
      {"a\nP 9; B 1; N X;\nb.xml", "a?P 9; B 1; N X;?b.xml"},
      {"a\r\nb.xml", "a??b.xml"},
      {std::string("\x01\x1F\x7F\t", 4) + "x.xml", "????x.xml"},
      {"\x80\xFF \x20~.xml", "\x80\xFF  ~.xml"},
  };
  for (const auto &[path, shown] : cases) {
    SCOPED_TRACE(shown);
    std::string out;
    ks::WriteBody(out, grid.Scene(), path, Stamp);
    EXPECT_EQ(out, Opening(shown) + "// Box\r\n// Titles\r\n// Gates\r\n");
  }
}

} // namespace
