// Walking the map: sectors and gates by depth and attributes, the selection rules, warnings.
#include "threads.h"
#include "universe_maps.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace maps;

// One whole document for the root check. The flag accepted picks the branch of the loop: the
// sector inside is read, or the run ends with the error.
struct RootCase {
  std::string xml;
  bool accepted;
};

TEST(ReadUniverse, RootMustBeUniverseWithExactNamespaceValue) {
  const std::string inside = ">" + Sector("2", "3") + "</";
  const RootCase cases[] = {
      {"<universe xmlns=\"XUNIVERS.xsd\"" + inside + "universe>", true},
      {"<universe XMLNS=\"XUNIVERS.xsd\"" + inside + "universe>", true},
      {"<universe id=\"7\" xmlns=\"XUNIVERS.xsd\"" + inside + "universe>", true},
      {"<Universe xmlns=\"XUNIVERS.xsd\"" + inside + "Universe>", false},
      {"<UNIVERSE xmlns=\"XUNIVERS.xsd\"" + inside + "UNIVERSE>", false},
      {"<universes xmlns=\"XUNIVERS.xsd\"" + inside + "universes>", false},
      {"<univers xmlns=\"XUNIVERS.xsd\"" + inside + "univers>", false},
      {"<universe xmlns=\"xunivers.xsd\"" + inside + "universe>", false},
      {"<universe xmlns=\"XUNIVERS.xsd \"" + inside + "universe>", false},
      {"<universe xmlns=\"XUNIVERS\"" + inside + "universe>", false},
      {"<universe xmlns=\"\"" + inside + "universe>", false},
      {"<universe" + inside + "universe>", false},
      {"<universe xmlnsx=\"XUNIVERS.xsd\"" + inside + "universe>", false},
      // the first attribute whose name matches, ignoring case, is the one compared
      {"<universe Xmlns=\"other\" xmlns=\"XUNIVERS.xsd\"" + inside + "universe>", false},
  };
  for (const RootCase &c : cases) {
    SCOPED_TRACE(c.xml);
    Reader reader;
    if (c.accepted) {
      EXPECT_NO_THROW(reader.Read(c.xml));
      EXPECT_EQ(Marks(reader.sectors), "4,3:PBT");
    } else {
      EXPECT_EQ(reader.End(c.xml), "Error : bad XML file!");
      EXPECT_EQ(Marks(reader.sectors), "");
    }
    EXPECT_EQ(reader.out.str(), "");
  }
}

// The body is what goes inside the root that Map writes; the marks are the flags of all cells
// afterwards, empty when no sector was recognised.
struct WalkCase {
  std::string body;
  std::string marks;
};

TEST(ReadUniverse, RecognisesSectorsAndGatesByDepthAndAttributes) {
  const std::string sixAttrSector = "<s t=\"1\" x=\"2\" y=\"3\" a=\"\" b=\"\" c=\"\"/>";
  const std::string eightAttrSector =
      "<s t=\"1\" x=\"2\" y=\"3\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/>";
  const std::string sixAttrGate = "<g t=\"18\" s=\"0\" a=\"\" b=\"\" c=\"\" d=\"\"/>";
  const WalkCase cases[] = {
      // sectors: x is the 0-based column, y the 0-based row
      {Sector("2", "3"), "4,3:PBT"},
      {Sector("0", "0"), "1,1:PBT"},
      {Sector("23", "19"), "20,24:PBT"},
      {Sector("$17", "0x13"), "20,24:PBT"},
      {Sector(" 5", "+0"), "1,6:PBT"},
      // character references read as the characters they stand for
      {Sector("&#50;", "&#x33;"), "4,3:PBT"},
      {Sector("2", "3", "", "&#49;"), "4,3:PBT"},
      {"<S T=\"1\" X=\"2\" Y=\"3\" a=\"\" b=\"\" c=\"\" d=\"\"/>", "4,3:PBT"},
      {eightAttrSector, "4,3:PBT"},
      {sixAttrSector, ""},
      {Sector("2", "3", "", " 1"), ""},
      {Sector("2", "3", "", "01"), ""},
      {Sector("2", "3", "", "1.0"), ""},
      {Sector("2", "3", "", "1 "), ""},
      {Sector("2", "3", "", "18"), ""},
      {Sector("2", "3", "", ""), ""},
      {"some text", ""},
      // gate codes, digit and name forms, any letter case
      {Sector("2", "3", Gate("0")), "4,3:PBTU"},
      {Sector("2", "3", Gate("SS_WG_NORTH")), "4,3:PBTU"},
      {Sector("2", "3", Gate("1")), "4,3:PBTD"},
      {Sector("2", "3", Gate("SS_WG_SOUTH")), "4,3:PBTD"},
      {Sector("2", "3", Gate("2")), "4,3:PBTL"},
      {Sector("2", "3", Gate("ss_wg_west")), "4,3:PBTL"},
      {Sector("2", "3", Gate("3")), "4,3:PBTR"},
      {Sector("2", "3", Gate("SS_WG_EAST")), "4,3:PBTR"},
      {Sector("2", "3", Gate("ss_wg_east")), "4,3:PBTR"},
      {Sector("2", "3", Gate("Ss_Wg_East")), "4,3:PBTR"},
      {Sector("2", "3", Gate("0") + Gate("1") + Gate("2") + Gate("3")), "4,3:PBTLRUD"},
      {Sector("2", "3", Gate("4")), "4,3:PBT"},
      {Sector("2", "3", Gate("SS_WG_XENON")), "4,3:PBT"},
      {Sector("2", "3", Gate("ss_wg_xenon")), "4,3:PBT"},
      // not gates, so even a bad code stops nothing
      {Sector("2", "3", Gate("5", "17")), "4,3:PBT"},
      {Sector("2", "3", Gate("0", "018")), "4,3:PBT"},
      {Sector("2", "3", Gate("0", "1")), "4,3:PBT"},
      {Sector("2", "3", sixAttrGate), "4,3:PBT"},
      // each gate belongs to its own parent sector
      {Sector("2", "3", Gate("0")) + Sector("5", "6", Gate("3")), "4,3:PBTU 7,6:PBTR"},
      // a sector listed twice is set again, its gates kept
      {Sector("2", "3", Gate("0")) + Sector("2", "3"), "4,3:PBTU"},
      // only the depth's own test applies
      {Gate("5"), ""},
      {"<group>" + Sector("2", "3") + "</group>", ""},
      {Sector("2", "3", Sector("5", "5")), "4,3:PBT"},
      {Sector("2", "3", "<w>" + Sector("5", "5") + Gate("5") + Gate("0") + "</w>"), "4,3:PBT"},
      {Sector("2", "3", Gate("1", "18", Sector("5", "5") + Gate("5") + Gate("0"))), "4,3:PBTD"},
  };
  for (const WalkCase &c : cases) {
    SCOPED_TRACE(c.body);
    Reader reader;
    EXPECT_NO_THROW(reader.Read(Map(c.body)));
    EXPECT_EQ(Marks(reader.sectors), c.marks);
    EXPECT_EQ(reader.out.str(), "");
  }
}

// The message stands without the "Error : " that the check puts before it.
struct FatalCase {
  std::string body;
  std::string message;
};

// The messages show column, then row, the reverse of the order in Marks, each one more than the
// number read. A coordinate that is absent or unreadable counts as -1 and is shown as 0, and
// "$FFFFFFFF" wraps to the same -1. A gate without a current sector is shown as 0,0.
TEST(ReadUniverse, BadSectorOrGateStopsTheRun) {
  // Seven attributes remain without x, so the element still counts as a sector and fails on its
  // coordinate; with fewer it would be passed over.
  const std::string noX = "<s t=\"1\" y=\"0\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/>";
  // The same for a gate: with seven attributes and no s it is still a gate, and its code is a bad
  // one.
  const std::string noS = "<g t=\"18\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\"/>";
  // The tag is left open so that a gate can be put inside. The element is no sector, having six
  // attributes, and its gate therefore has no current sector.
  const std::string sixAttrSector = "<s t=\"1\" x=\"2\" y=\"3\" a=\"\" b=\"\" c=\"\">";
  const FatalCase cases[] = {
      // the table's fixed size counts, shown 1-based
      {Sector("24", "0"), "bad sector coordinates! (sector = 25,1)"},
      {Sector("0", "20"), "bad sector coordinates! (sector = 1,21)"},
      {Sector("-1", "0"), "bad sector coordinates! (sector = 0,1)"},
      {Sector("0", "-5"), "bad sector coordinates! (sector = 1,-4)"},
      {noX, "bad sector coordinates! (sector = 0,1)"},
      {Sector("", "0"), "bad sector coordinates! (sector = 0,1)"},
      {Sector("abc", "0"), "bad sector coordinates! (sector = 0,1)"},
      {Sector("12abc", "0"), "bad sector coordinates! (sector = 0,1)"},
      {Sector("3 ", "0"), "bad sector coordinates! (sector = 0,1)"},
      {Sector("$FFFFFFFF", "0"), "bad sector coordinates! (sector = 0,1)"},
      {Sector("-2147483648", "0"), "bad sector coordinates! (sector = -2147483647,1)"},
      {Sector("2", "3") + Sector("24", "19"), "bad sector coordinates! (sector = 25,20)"},
      // a gate needs a current sector, whatever its code
      {sixAttrSector + Gate("0") + "</s>", "bad sector coordinates! (sector = 0,0)"},
      {Sector("2", "3", Gate("0"), "01"), "bad sector coordinates! (sector = 0,0)"},
      {"<group>" + Gate("4") + "</group>", "bad sector coordinates! (sector = 0,0)"},
      {"<group>" + Gate("5") + "</group>", "bad sector coordinates! (sector = 0,0)"},
      {Sector("2", "3") + "<group>" + Gate("0") + "</group>",
       "bad sector coordinates! (sector = 0,0)"},
      // codes outside the gate table
      {Sector("2", "3", Gate("5")), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", Gate("")), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", noS), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", Gate(" 0")), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", Gate("0 ")), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", Gate("00")), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", Gate("SS_WG_NORTHX")), "bad gate type! (sector = 3,4)"},
      {Sector("2", "3", Gate("north")), "bad gate type! (sector = 3,4)"},
      {Sector("23", "19", Gate("0") + Gate("-1")), "bad gate type! (sector = 24,20)"},
  };
  for (const FatalCase &c : cases) {
    SCOPED_TRACE(c.body);
    Reader reader;
    EXPECT_EQ(reader.End(Map(c.body)), "Error : " + c.message);
  }
}

// The game's maps: a root with any xmlns, and gates of other models, whose code is not in the
// table, on the side that their gid names; without GameMaps both stop the run.
TEST(ReadUniverse, GameMapsPlacesAGateThatIsNotInTheTableByItsGid) {
  const auto gate = [](std::string_view s, std::string_view gid) {
    const std::string code = s == "<none>" ? "" : " s=\"" + std::string(s) + "\"";
    const std::string side = gid == "<none>" ? "" : " gid=\"" + std::string(gid) + "\"";
    return "<o t=\"18\"" + code + side + " x=\"0\" y=\"0\" z=\"0\" gx=\"1\" gy=\"1\" gtid=\"0\"/>";
  };
  const std::string stop = "Error : bad gate type! (sector = 3,4)";
  const struct Case {
    std::string body, plain, gameMaps;
  } cases[] = {
      // a code of the table keeps its side, whatever gid says
      {gate("0", "3"), "4,3:PBTU", "4,3:PBTU"},
      {gate("ss_wg_East", "0"), "4,3:PBTR", "4,3:PBTR"},
      {gate("4", "0"), "4,3:PBT", "4,3:PBT"},
      {gate("SS_WG_XENON", "-1"), "4,3:PBT", "4,3:PBT"},
      // any other code takes the side of its gid
      {gate("5", "0"), stop, "4,3:PBTU"},
      {gate("21", "1"), stop, "4,3:PBTD"},
      {gate("SS_WG_TJ_NORTH", "2"), stop, "4,3:PBTL"},
      {gate("ss_wg_t_south", "3"), stop, "4,3:PBTR"},
      {gate("", "1"), stop, "4,3:PBTD"},
      {gate("<none>", "2"), stop, "4,3:PBTL"},
      {gate(" 0", "3"), stop, "4,3:PBTR"},
      // or stands on no side: no marker and no word
      {gate("25", "4"), stop, "4,3:PBT"},
      {gate("25", "5"), stop, "4,3:PBT"},
      {gate("7", "-1"), stop, "4,3:PBT"},
      {gate("7", "03"), stop, "4,3:PBT"},
      {gate("7", " 1"), stop, "4,3:PBT"},
      {gate("7", "$1"), stop, "4,3:PBT"},
      {gate("7", "east"), stop, "4,3:PBT"},
      {gate("7", "<none>"), stop, "4,3:PBT"},
      // two gates on one side are one marker
      {gate("0", "0") + gate("21", "0"), stop, "4,3:PBTU"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    for (const bool gameMaps : {false, true}) {
      Reader reader;
      reader.settings.GameMaps = gameMaps;
      const std::string end = reader.End(Map(Sector("2", "3", c.body)));
      const std::string &expected = gameMaps ? c.gameMaps : c.plain;
      if (expected.starts_with("Error")) {
        EXPECT_EQ(end, expected);
        continue;
      }
      EXPECT_EQ(end, "Done.") << gameMaps;
      EXPECT_EQ(Marks(reader.sectors), expected) << gameMaps;
      EXPECT_EQ(reader.out.str(), "");
    }
  }

  const std::string inside = ">" + Sector("2", "3") + "</";
  for (const auto &[root, accepted] : std::vector<std::pair<std::string, bool>>{
           {"<universe" + inside + "universe>", true},
           {"<universe xmlns=\"other.xsd\"" + inside + "universe>", true},
           {"<universe xmlns=\"XUNIVERS.xsd\"" + inside + "universe>", true},
           {"<Universe" + inside + "Universe>", false},
           {"<universes xmlns=\"XUNIVERS.xsd\"" + inside + "universes>", false}}) {
    SCOPED_TRACE(root);
    Reader reader;
    reader.settings.GameMaps = true;
    EXPECT_EQ(reader.End(root), accepted ? "Done." : "Error : bad XML file!");
  }

  // A gate placed by its gid outside the galaxy is warned of as a gate of that code would be.
  for (const std::string &code : {gate("0", "0"), gate("21", "0")}) {
    Reader reader;
    reader.settings.GameMaps = true;
    reader.settings.GalaxyCols = 2;
    reader.Read(Map(Sector("2", "3", code)));
    EXPECT_EQ(reader.out.str(), Warn("3,4") + Warn("3,4") + Warn("3,4"));
  }
}

// The step from 0-based to 1-based adds one, and 2147483647 + 1 does not fit in 32 bits. That is
// an error of its own, not a coordinate wrapped to a negative number. The smallest integer has no
// such trouble and is reported as a bad sector.
TEST(ReadUniverse, CoordinateOfLargestIntegerOverflows) {
  for (const std::string &xml : {Map(Sector("2147483647", "0")), Map(Sector("0", "2147483647")),
                                 Map(Sector("$7FFFFFFF", "0"))}) {
    SCOPED_TRACE(xml);
    Reader reader;
    EXPECT_EQ(reader.End(xml), "EIntOverflow: Integer overflow");
  }
}

// A map large enough to have its work shared among threads gives what its core gives alone:
// the same flags, the same warnings in the same order, the same first error.
TEST(ReadUniverse, LargeMapIsReadLikeItsSmallCore) {
  std::string filler;
  // The filler grows past 9 * 2^19 = 4718592 bytes. Its elements resemble sectors and gates but
  // have type 17 or too few attributes. Were the x="-9" or the s="9" taken for real, the run would
  // stop, so a walk that loses the rules shows up at once.
  while (filler.size() < (std::size_t(9) << 19))
    filler += Sector("5", "5", "", "17") + Gate("5", "17") +
              "<o t=\"1\" x=\"-9\" y=\"0\"/><o t=\"18\" s=\"9\"/>text";
  const std::string padding = "<pad>" + filler + "</pad>";
  const std::string allGates = Gate("0") + Gate("1") + Gate("2") + Gate("3") + Gate("4");
  // The cores cover gates far apart in one sector, warnings from several sectors, and runs that
  // stop. The third has two bad gates, in sectors 3,4 and 5,5: the one that comes first in the map
  // must be reported, even if another part of the work meets the second sooner.
  const std::string cores[] = {
      Sector("2", "3", filler + Gate("0") + filler + Gate("3")) + Sector("23", "19", allGates),
      Sector("21", "0", allGates) + Sector("0", "0", Gate("2")),
      Sector("2", "3", Gate("1") + Gate("5")) + Sector("4", "4", Gate("6")),
      Sector("2", "3") + "<group>" + Gate("0") + "</group>",
      Sector("2", "3", Gate("0")) + Sector("24", "0"),
      // text directly under the root is no element: each gate stays with its own sector
      "text" + Sector("2", "3", Gate("0")) + "more text" + Sector("4", "4", Gate("3")) + "end",
  };
  for (const std::string &core : cores) {
    // The trace is cut to 200 characters because the first core contains the filler twice and is
    // megabytes long.
    SCOPED_TRACE(core.substr(0, 200));
    Reader small, large;
    // With 20 columns, the sectors at x 21 and 23 lie outside the galaxy but inside the table.
    // They warn instead of stopping, which gives the two consoles an order of lines to compare.
    small.settings.GalaxyCols = large.settings.GalaxyCols = 20;
    const std::string smallFatal = small.End(Map(core));
    const std::string largeMap = Map(padding + core + padding);
    // Where the work is shared at all, this map is large enough for it.
    if (ks::HelperThreads(std::size_t(1) << 40, 8) > 1) {
      // The condition asks with a size of 2^40 whether work is shared here at all; where it is
      // not, this check could not hold. A failure ends the test, since the comparisons below would
      // say nothing about sharing on a map read by one thread.
      ASSERT_GT(ks::HelperThreads(largeMap.size(), 8), 1u);
    }
    EXPECT_EQ(large.End(largeMap), smallFatal);
    // Compared after a fatal end too: the large map may not show flags from sectors behind the
    // error that the small one never reached.
    EXPECT_EQ(Marks(large.sectors), Marks(small.sectors));
    EXPECT_EQ(large.out.str(), small.out.str());
  }
}

TEST(ReadUniverse, StandardGateModeTakesEachGateByItsBitInTheCell) {
  // Bits 1 up, 2 down, 4 left, 8 right; gate codes 0 north, 1 south, 2 west, 3 east.
  const std::string allGates = Gate("0") + Gate("1") + Gate("2") + Gate("3");
  Reader reader;
  reader.settings.GateMode = ks::smStd;
  const std::int32_t bits[] = {1, 2, 4, 8};
  std::string body;
  for (int c = 1; c <= 4; ++c) {
    reader.stdMapCells(1, c) = 0x40 | bits[c - 1];
    body += Sector(std::to_string(c - 1), "0", allGates);
  }
  body += Sector("4", "0", allGates); // a blank cell: no gate
  reader.Read(Map(body));
  EXPECT_EQ(Marks(reader.sectors), "1,1:PBTU 1,2:PBTD 1,3:PBTL 1,4:PBTR 1,5:PBT");
  EXPECT_EQ(reader.out.str(), "");
}

TEST(ReadUniverse, SectorOutsideGalaxyWarnsPerRuleAndGetsFalseFlags) {
  Reader reader;
  reader.settings.GalaxyCols = 20;
  ks::TSector &s = reader.sectors(1, 22);
  s.Box.Enabled = s.Title.Enabled = true;
  s.GateL.Enabled = s.GateR.Enabled = s.GateU.Enabled = s.GateD.Enabled = true;
  const std::string gates = Gate("0") + Gate("1") + Gate("2") + Gate("3") + Gate("4");
  reader.Read(Map(Sector("21", "0", gates) + Sector("21", "0")));
  EXPECT_EQ(Marks(reader.sectors), "1,22:P");
  std::string expected;
  for (int i = 0; i < 6 + 2; ++i)
    expected += Warn("22,1");
  EXPECT_EQ(reader.out.str(), expected);
}

TEST(ReadUniverse, SectorBelowGalaxyRowsWarns) {
  Reader reader;
  reader.settings.GalaxyRows = 5;
  reader.Read(Map(Sector("0", "4") + Sector("0", "5")));
  EXPECT_EQ(Marks(reader.sectors), "5,1:PBT 6,1:P");
  EXPECT_EQ(reader.out.str(), Warn("1,6") + Warn("1,6"));
}

// A walk or a clean-up that called itself for each level could run out of stack at 100000 levels.
TEST(ReadUniverse, DeeplyNestedMapDoesNotCrash) {
  const int depth = 100000;
  std::string nest;
  // A level takes seven characters, "<a>" and "</a>"; the eighth and the 200 leave room for the
  // gate in the middle.
  nest.reserve(depth * 8 + 200);
  for (int i = 0; i < depth; ++i)
    nest += "<a>";
  // The bad code is a probe: at the depth of a gate it would stop the run, but this far down it
  // must be ignored.
  nest += Gate("5");
  for (int i = 0; i < depth; ++i)
    nest += "</a>";
  Reader reader;
  EXPECT_NO_THROW(reader.Read(Map(Sector("0", "0", nest))));
  EXPECT_EQ(Marks(reader.sectors), "1,1:PBT");
}

} // namespace
