// Sector codes and the layout of the used grid.
#include "layout.h"
#include "scene.h"
#include "scene_grid.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>

namespace {

using Obj = std::tuple<bool, std::string, std::string, std::int32_t, std::int32_t, std::int32_t>;

Obj View(const ks::TBodObject &o) {
  return {o.Enabled, o.Body, o.Name, o.X, o.Y, o.Z};
}

// The state of an object that the layout leaves alone, such as a gate without a neighbour.
const Obj kUntouched{false, "", "", 0, 0, 0};

using grid::DefaultSettings;

// The grid laid out and selected for a map that lists nothing: what a run draws of it before the
// map is read.
ks::TSectors Layout(const ks::TSettings &settings) {
  // LayoutGrid gives names and places but no flags; SelectObjects then sets the flags from the
  // modes in the settings. Tests of the bare layout call LayoutGrid themselves.
  return ks::SelectObjects(ks::LayoutGrid(settings), settings, {}, {});
}

// The column comes before the row in a code. The fill shows only for a column below 10: column 3,
// row 12 gives " 312" or "0312", while column 12, row 3 gives "1203" with either fill.
TEST(SectorCode, PadsTheColumnWithFillAndTheRowWithZero) {
  struct Case {
    std::int32_t column, row;
    char fill;
    const char *code;
  } cases[] = {
      {3, 12, ' ', " 312"}, {3, 12, '0', "0312"},  {12, 3, ' ', "1203"}, {12, 3, '0', "1203"},
      {1, 1, ' ', " 101"},  {24, 20, ' ', "2420"}, {10, 5, '0', "1005"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row << " '" << c.fill << "'");
    EXPECT_EQ(ks::SectorCode(c.column, c.row, c.fill), c.code);
  }
}

TEST(LayoutGrid, DefaultGridPlacesEveryObjectOfColumn3Row12) {
  const ks::TSectors sectors = Layout(DefaultSettings());
  // Sectors are indexed by row, then column, the reverse of the codes. X grows by 9445 per column
  // from -36500 and Y falls by 6900 per row from 54000, so column 3 is at -36500 + 2 * 9445 =
  // -17610 and row 12 at 54000 - 11 * 6900 = -21900. A gate's name joins the codes of its own
  // sector and the neighbour, 0312 and 0212 for the left one; in its body a blank may fill the
  // first code only.
  const ks::TSector &s = sectors(12, 3);
  EXPECT_TRUE(s.Present);
  EXPECT_EQ(View(s.Box), Obj(true, " 312", "0312", -17610, -21900, 7700));
  EXPECT_EQ(View(s.Title), Obj(false, "10312", "10312", -17510, -19400, 8900));
  EXPECT_EQ(View(s.GateL), Obj(false, " 3120212", "03120212", -21210, -21900, 7400));
  EXPECT_EQ(View(s.GateR), Obj(false, " 3120412", "03120412", -14010, -21900, 7400));
  EXPECT_EQ(View(s.GateU), Obj(false, " 3120311", "03120311", -17610, -18300, 7400));
  EXPECT_EQ(View(s.GateD), Obj(false, " 3120313", "03120313", -17610, -25500, 7400));
}

TEST(LayoutGrid, CornerSectorsHaveOnlyTheirInwardGates) {
  const ks::TSectors sectors = Layout(DefaultSettings());

  const ks::TSector &first = sectors(1, 1);
  EXPECT_EQ(View(first.Box), Obj(true, " 101", "0101", -36500, 54000, 7700));
  EXPECT_EQ(View(first.Title), Obj(false, "10101", "10101", -36400, 56500, 8900));
  EXPECT_EQ(View(first.GateL), kUntouched);
  EXPECT_EQ(View(first.GateU), kUntouched);
  EXPECT_EQ(View(first.GateR), Obj(false, " 1010201", "01010201", -32900, 54000, 7400));
  EXPECT_EQ(View(first.GateD), Obj(false, " 1010102", "01010102", -36500, 50400, 7400));

  // This corner is 23 steps of 9445 and 19 steps of 6900 from the first. Its title is 3200 above
  // the box in Y, against 2500 in the first corner, because the Y shift depends on the column's
  // parity.
  const ks::TSector &last = sectors(20, 24);
  EXPECT_EQ(View(last.Box), Obj(true, "2420", "2420", 180735, -77100, 7700));
  EXPECT_EQ(View(last.Title), Obj(false, "12420", "12420", 180835, -73900, 8900));
  EXPECT_EQ(View(last.GateL), Obj(false, "24202320", "24202320", 177135, -77100, 7400));
  EXPECT_EQ(View(last.GateU), Obj(false, "24202419", "24202419", 180735, -73500, 7400));
  EXPECT_EQ(View(last.GateR), kUntouched);
  EXPECT_EQ(View(last.GateD), kUntouched);
}

// Under GateMode smAll every existing gate starts enabled, so the flag shows which gates exist.
TEST(LayoutGrid, GatesExistOnlyTowardsNeighboursInsideTheUsedGrid) {
  struct Case {
    std::int32_t cols, rows;
  } cases[] = {{1, 20}, {24, 1}, {1, 1}, {5, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    ks::TSettings settings = DefaultSettings();
    settings.GalaxyCols = c.cols;
    settings.GalaxyRows = c.rows;
    settings.GateMode = ks::smAll;
    const ks::TSectors sectors = Layout(settings);
    for (int row = 1; row <= c.rows; ++row)
      for (int col = 1; col <= c.cols; ++col) {
        SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
        const ks::TSector &s = sectors(row, col);
        EXPECT_EQ(s.GateL.Enabled, col > 1);
        EXPECT_EQ(s.GateR.Enabled, col < c.cols);
        EXPECT_EQ(s.GateU.Enabled, row > 1);
        EXPECT_EQ(s.GateD.Enabled, row < c.rows);
        // An empty body shows that the layout itself made no gate; a flag alone could also be
        // missing through the selection.
        EXPECT_EQ(s.GateL.Body.empty(), col == 1);
        EXPECT_EQ(s.GateR.Body.empty(), col == c.cols);
        EXPECT_EQ(s.GateU.Body.empty(), row == 1);
        EXPECT_EQ(s.GateD.Body.empty(), row == c.rows);
      }
  }

  // Sector 1,1 stands at the corner of the extent, so its box and title lie where they do in the
  // full grid, whatever the step is.
  ks::TSettings single = DefaultSettings();
  single.GalaxyCols = 1;
  single.GalaxyRows = 1;
  single.GateMode = ks::smAll;
  const ks::TSectors grid = Layout(single);
  const ks::TSector &s = grid(1, 1);
  EXPECT_EQ(View(s.Box), Obj(true, " 101", "0101", -36500, 54000, 7700));
  EXPECT_EQ(View(s.Title), Obj(false, "10101", "10101", -36400, 56500, 8900));
  for (const ks::TBodObject *gate : {&s.GateL, &s.GateR, &s.GateU, &s.GateD})
    EXPECT_EQ(View(*gate), kUntouched);
}

TEST(LayoutGrid, ExtentSmallerThanTheGridGivesStepZero) {
  ks::TSettings settings = DefaultSettings();
  // Integer division makes both steps 0, so the sectors share one point: the lowest X and the
  // highest Y, from which rows count downwards.
  settings.SizeX = {-10, 10}; // 20 / 24 columns
  settings.SizeY = {0, 19};   // 19 / 20 rows
  const ks::TSectors sectors = Layout(settings);
  for (auto [row, col] : {std::pair(1, 1), std::pair(1, 24), std::pair(20, 1), std::pair(7, 13)}) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    EXPECT_EQ(sectors(row, col).Box.X, -10);
    EXPECT_EQ(sectors(row, col).Box.Y, 19);
  }
  EXPECT_EQ(sectors(1, 24).GateR.X, 0);              // no right gate in the last column
  EXPECT_EQ(sectors(1, 23).GateR.X, -10 + 3600);     // offsets still apply
  EXPECT_EQ(sectors(20, 24).GateL.Name, "24202320"); // names do not depend on the step
}

TEST(LayoutGrid, MidZIsTruncatedTowardZero) {
  // The middle is half the sum, cut as C++ integer division cuts it: -9001 / 2 is -4500, where
  // rounding down would give -4501. The pair 24400, -9000 has its larger number first and still
  // gives 15400 / 2 = 7700. Title and gate add their 1200 and -300 after the cut.
  struct Case {
    std::int32_t min, max, midZ;
  } cases[] = {{-9001, 0, -4500}, {24400, -9000, 7700}, {-1, 0, 0}, {-3, 0, -1}, {3, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ", " << c.max);
    ks::TSettings settings = DefaultSettings();
    settings.SizeZ = {c.min, c.max};
    const ks::TSectors sectors = Layout(settings);
    EXPECT_EQ(sectors(5, 5).Box.Z, c.midZ);
    EXPECT_EQ(sectors(5, 5).Title.Z, c.midZ + 1200);
    EXPECT_EQ(sectors(5, 5).GateU.Z, c.midZ - 300);
  }
}

// The corners, the middle of each edge and an inner cell, as "row,col:" and the letters
// P B T L R U D of the flags set.
std::string NamedCellFlags(const ks::TSectors &sectors) {
  // The expected strings list the cells in this order, so both must change together.
  const std::pair<int, int> cells[] = {{1, 1},   {1, 12}, {1, 24},  {12, 1}, {12, 3},
                                       {12, 24}, {20, 1}, {20, 12}, {20, 24}};
  std::string text;
  for (const auto &[row, col] : cells) {
    if (!text.empty())
      text += ' ';
    // A cell without flags still writes its "row,col:", so an empty selection gives "1,1: 1,12:"
    // and so on.
    text += std::to_string(row) + "," + std::to_string(col) + ":" + grid::Flags(sectors(row, col));
  }
  return text;
}

// Before the map is read, ALL alone selects: every sector's box (and the sector itself), every
// title, every gate that leads to a neighbour; the other words leave it all to the map.
TEST(LayoutGrid, OnlyTheWordAllSelectsBeforeTheMapIsRead) {
  const std::string gates = "1,1:RD 1,12:LRD 1,24:LD 12,1:RUD 12,3:LRUD 12,24:LUD 20,1:RU "
                            "20,12:LRU 20,24:LU";
  // The three rows without All try Map, Std and On once for each of the three keys. The last row
  // is the union of the first three. P appears together with B, since a gate or title alone does
  // not make the sector present.
  const struct {
    std::string box, title, gate, flags;
  } cases[] = {
      {"All", "Off", "Off",
       "1,1:PB 1,12:PB 1,24:PB 12,1:PB 12,3:PB 12,24:PB 20,1:PB 20,12:PB 20,24:PB"},
      {"Off", "All", "Off", "1,1:T 1,12:T 1,24:T 12,1:T 12,3:T 12,24:T 20,1:T 20,12:T 20,24:T"},
      {"Off", "Off", "All", gates},
      {"Map", "Std", "On", "1,1: 1,12: 1,24: 12,1: 12,3: 12,24: 20,1: 20,12: 20,24:"},
      {"On", "Map", "Std", "1,1: 1,12: 1,24: 12,1: 12,3: 12,24: 20,1: 20,12: 20,24:"},
      {"Std", "On", "Map", "1,1: 1,12: 1,24: 12,1: 12,3: 12,24: 20,1: 20,12: 20,24:"},
      {"All", "All", "All",
       "1,1:PBTRD 1,12:PBTLRD 1,24:PBTLD 12,1:PBTRUD 12,3:PBTLRUD 12,24:PBTLUD 20,1:PBTRU "
       "20,12:PBTLRU 20,24:PBTLU"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("Box = " + c.box + ", Title = " + c.title + ", Gate = " + c.gate);
    std::ostringstream out;
    ks::Console console(out);
    const ks::IniFile file("[system]\nBox = " + c.box + "\nTitle = " + c.title +
                           "\nGate = " + c.gate + "\n");
    EXPECT_EQ(NamedCellFlags(Layout(ks::ReadSettings(file, "map.xml", console).Settings)), c.flags);
  }
}

TEST(LayoutGrid, TitlesShiftByRowAndColumnParityAndGatesTakeTheirOwnOffsets) {
  ks::TSettings settings = DefaultSettings();
  settings.SizeX = {0, 2400}; // step 100
  settings.SizeY = {0, 2000}; // step 100
  settings.SizeZ = {0, 0};
  settings.TtlShiftX = {10, 1};
  settings.TtlShiftY = {20, 2};
  settings.TtlShiftZ = {30, 3};
  // The twelve offsets all differ, so a gate that took another's offset or swapped two axes would
  // show in the places below.
  settings.GateL = {-1, -2, -3};
  settings.GateR = {4, 5, 6};
  settings.GateU = {7, 8, 9};
  settings.GateD = {10, 11, 12};
  const ks::TSectors sectors = Layout(settings);

  // The first number of a title shift applies throughout; the second is added to X in odd rows and
  // to Y and Z in odd columns. In row 1, column 2 the box is at 100, 2000, 0, so the title is at
  // 100 + 10 + 1, 2000 + 20 and 30.
  struct Case {
    int row, col;
    std::int32_t x, y, z; // of the title
  } cases[] = {
      {1, 1, 11, 2022, 33},  // odd row, odd column
      {1, 2, 111, 2020, 30}, // odd row, even column
      {2, 1, 10, 1922, 33},  // even row, odd column
      {2, 2, 110, 1920, 30}, // even row, even column
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
    const ks::TBodObject &title = sectors(c.row, c.col).Title;
    EXPECT_EQ(std::tuple(title.X, title.Y, title.Z), std::tuple(c.x, c.y, c.z));
  }

  const ks::TSector &s = sectors(2, 2); // box at 100, 1900, 0
  auto place = [](const ks::TBodObject &o) { return std::tuple(o.X, o.Y, o.Z); };
  EXPECT_EQ(place(s.GateL), std::tuple(99, 1898, -3));
  EXPECT_EQ(place(s.GateR), std::tuple(104, 1905, 6));
  EXPECT_EQ(place(s.GateU), std::tuple(107, 1908, 9));
  EXPECT_EQ(place(s.GateD), std::tuple(110, 1911, 12));
}

TEST(LayoutGrid, CellsOutsideTheUsedGridGetNoNameAndNoPlace) {
  ks::TSettings settings = DefaultSettings();
  settings.GalaxyCols = 3;
  settings.GalaxyRows = 2;
  settings.GateMode = ks::smAll;
  const ks::TSectors sectors = ks::LayoutGrid(settings);
  // The grid holds cells up to row 20, column 24 whatever part is used, so these indexes are
  // valid: right of the used part, below it, diagonal to it, and the far corner.
  for (auto [row, col] : {std::pair(1, 4), std::pair(3, 1), std::pair(3, 4), std::pair(20, 24)}) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    const ks::TSector &s = sectors(row, col);
    EXPECT_FALSE(s.Present);
    for (const ks::TBodObject *object : {&s.Box, &s.Title, &s.GateL, &s.GateR, &s.GateU, &s.GateD})
      EXPECT_EQ(View(*object), kUntouched);
  }
  EXPECT_EQ(sectors(2, 3).Box.Name, "0302");
}

// The layout names and places; every flag is the selection's.
TEST(LayoutGrid, SetsNoFlag) {
  ks::TSettings settings = DefaultSettings();
  // With All in the three modes the selection would set flags, so their absence shows that the
  // layout does not act on the modes.
  settings.BoxMode = settings.TitleMode = settings.GateMode = ks::smAll;
  const ks::TSectors sectors = ks::LayoutGrid(settings);
  for (int row = 1; row <= ks::MaxRows; ++row)
    for (int col = 1; col <= ks::MaxCols; ++col)
      ASSERT_EQ(grid::Flags(sectors(row, col)), "") << "row " << row << " col " << col;
  // A name in the last cell shows that the layout reached it, so the missing flags are not those
  // of a grid left untouched.
  EXPECT_EQ(sectors(20, 24).Box.Name, "2420");
}

} // namespace
