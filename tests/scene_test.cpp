// The selection: which boxes, titles and gates the flags take, by one rule for every word.
#include "scene.h"

#include "scene_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The flags of the sector at row, column that the map lists with a gate on every side.
ks::TSector SelectListed(const ks::TSettings &settings, const ks::TStdMapCells &cells, int row,
                         int column) {
  ks::TMapListing listing;
  listing(row, column) = {true, 15};
  return ks::SelectObjects(ks::TSectors(), settings, cells, listing)(row, column);
}

struct SelectionCase {
  ks::TSelectMode mode;
  std::int32_t cell;
  bool box;
  bool title;
  bool gates[4]; // masks 1, 2, 4, 8
};

TEST(Selection, EachModeSelectsBoxTitleAndGates) {
  const SelectionCase cases[] = {
      {ks::smAll, 0, true, true, {true, true, true, true}},
      {ks::smMap, 0, true, true, {true, true, true, true}},
      {ks::smStd, 0, false, false, {false, false, false, false}},
      {ks::smStd, 0x40, false, true, {false, false, false, false}},
      {ks::smStd, 0x45, false, true, {true, false, true, false}},
      {ks::smStd, 0x4A, false, true, {false, true, false, true}},
      {ks::smStd, 0x4F, false, true, {true, true, true, true}},
      {ks::smOnOff, 0x4F, false, false, {false, false, false, false}},
      {ks::smNone, 0x4F, false, false, {false, false, false, false}},
  };
  for (const SelectionCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " cell " << c.cell);
    ks::TSettings settings;
    settings.BoxMode = settings.TitleMode = settings.GateMode = c.mode;
    ks::TStdMapCells cells;
    cells(4, 3) = c.cell;
    const ks::TSector s = SelectListed(settings, cells, 4, 3);
    EXPECT_TRUE(s.Present);
    EXPECT_EQ(s.Box.Enabled, c.box);
    EXPECT_EQ(s.Title.Enabled, c.title);
    const bool gates[] = {s.GateU.Enabled, s.GateD.Enabled, s.GateL.Enabled, s.GateR.Enabled};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(gates[i], c.gates[i]) << "mask " << (1 << i);
  }
}

TEST(Selection, StandardMapCellIsTakenAtRowThenColumn) {
  ks::TSettings settings;
  settings.TitleMode = settings.GateMode = ks::smStd;
  ks::TStdMapCells cells;
  cells(4, 3) = 0x4F;
  EXPECT_EQ(grid::Flags(SelectListed(settings, cells, 3, 4)), "P");
  EXPECT_EQ(grid::Flags(SelectListed(settings, cells, 4, 3)), "PTLRUD");
}

// The walk warns of it (SectorOutsideGalaxyWarnsPerRuleAndGetsFalseFlags).
TEST(Selection, OutsideGalaxySelectsNothing) {
  ks::TSettings settings;
  settings.GalaxyCols = 20;
  settings.GalaxyRows = 10;
  settings.BoxMode = settings.TitleMode = settings.GateMode = ks::smAll;
  const ks::TStdMapCells cells;
  EXPECT_EQ(grid::Flags(SelectListed(settings, cells, 10, 20)), "PBTLRUD");
  EXPECT_EQ(grid::Flags(SelectListed(settings, cells, 1, 21)), "P");
  EXPECT_EQ(grid::Flags(SelectListed(settings, cells, 11, 1)), "P");
  EXPECT_EQ(grid::Flags(SelectListed(settings, cells, 20, 24)), "P");
}

// Every flag comes from the rule: none that the sectors held before stays.
TEST(Selection, FlagsAreAssignedNotCombined) {
  ks::TSettings settings;
  settings.BoxMode = settings.TitleMode = settings.GateMode = ks::smNone;
  ks::TSectors sectors;
  ks::TSector &s = sectors(4, 3);
  s.Box.Enabled = s.Title.Enabled = s.GateU.Enabled = s.GateD.Enabled = true;
  sectors(1, 1).Present = true;
  ks::TMapListing listing;
  listing(4, 3) = {true, 1};
  const ks::TSectors selected = ks::SelectObjects(sectors, settings, {}, listing);
  EXPECT_EQ(grid::Flags(selected(4, 3)), "P");
  EXPECT_EQ(grid::Flags(selected(1, 1)), "");
}

// A gate that the map lists is taken on the grid's edge too, where it has no neighbour: the
// Sect map block counts it, the gate writer does not write it. One the map does not list is
// taken only towards a neighbour.
TEST(Selection, AListedGateIsTakenOnTheEdgeOfTheGrid) {
  ks::TSettings settings;
  settings.BoxMode = settings.TitleMode = settings.GateMode = ks::smAll;
  ks::TMapListing listing;
  listing(1, 1) = {true, 1 | 4};
  const ks::TSectors selected = ks::SelectObjects(ks::TSectors(), settings, {}, listing);
  EXPECT_EQ(grid::Flags(selected(1, 1)), "PBTLRUD");
  EXPECT_EQ(grid::Flags(selected(1, 2)), "PBTLRD");
  EXPECT_EQ(grid::Flags(selected(20, 24)), "PBTLU");
}

} // namespace
