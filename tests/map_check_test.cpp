// The map check: each broken map gives its findings at their lines and no other, and the
// survey holds the sectors and gates as written.
#include "map_check.h"

#include "finding_lines.h"
#include "findings.h"
#include "map_buffer.h"
#include "universe_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Parses a map held in a string and checks it as m.xml, the name that heads the expected findings.
// The defaults give a galaxy of 24 x 20, as wide and high as the table in the messages (x 0..23, y
// 0..19), with GameMaps off, so a test names these settings only where it depends on other ones.
ks::TMapCheck CheckText(const std::string &xml, std::int32_t cols = 24, std::int32_t rows = 20,
                        bool gameMaps = false) {
  return ks::CheckParsedMap(ks::ParseForCheck(ks::MapBuffer(xml, ks::ParserTreeRoom)), "m.xml",
                            {cols, rows, gameMaps});
}

using checks::Lines;

// Joins the findings into one text, so that a single comparison covers their wording, their
// places, their order and their number. A finding too many fails a test just as a missing one
// does.
std::string Findings(const std::string &xml, std::int32_t cols = 24, std::int32_t rows = 20) {
  return Lines(CheckText(xml, cols, rows).Findings);
}

// The note after the errors that GameMaps = Yes accepts, at the last of them.
std::string GameMapsNote(const std::string &place, int errors) {
  // The count holds just the errors that the setting lifts, not those of the whole map. A root
  // named Universe with a wrong xmlns has two errors, but its note says 1 error, since the wrong
  // name stays an error with GameMaps = Yes.
  return "m.xml:" + place + ": note: GameMaps = Yes in the settings accepts " +
         std::to_string(errors) + (errors == 1 ? " error" : " errors") +
         " of this map: the game and its mods write the root without xmlns=\"XUNIVERS.xsd\" and "
         "give gates of other models codes of their own, with their side in gid\n";
}

const std::string Root = "<universe xmlns=\"XUNIVERS.xsd\">\n";
const std::string End = "</universe>\n";
// The start tag of a sector at x, y, with seven attributes (maps::Sector writes a whole element).
std::string OpenSector(const std::string &x, const std::string &y, const std::string &more = "") {
  // The attributes t, x, y, a, b, c and d make the seven that a sector needs. Their order fixes
  // the expected columns: x always starts at column 10 of the tag, while y moves with the length
  // of x, to column 16 after x="0" and to column 17 after x="24". The caller writes the end tag,
  // so gates can be put inside.
  return "<o t=\"1\" x=\"" + x + "\" y=\"" + y + "\" a=\"\" b=\"\" c=\"\" d=\"\"" + more + ">";
}
// A gate of side s that leads to gx, gy and arrives at gtid (maps::Gate leads nowhere).
std::string GateTo(const std::string &s, int gid, int gx, int gy, int gtid) {
  // The code s is text, so that a test can give a number, a name or an unknown code, while gid and
  // gtid are numbers: 0 north, 1 south, 2 west, 3 east. The s attribute starts at column 11 of the
  // tag, where an unknown code is reported. No line break follows, so gates written one after
  // another share a line.
  return "<o t=\"18\" s=\"" + s + "\" x=\"0\" y=\"0\" z=\"0\" gid=\"" + std::to_string(gid) +
         "\" gx=\"" + std::to_string(gx) + "\" gy=\"" + std::to_string(gy) + "\" gtid=\"" +
         std::to_string(gtid) + "\"/>";
}

// Each case is a whole map with the complete text expected for it. The good map comes first and
// expects an empty text, which shows that the check stays silent on two gates that lead to each
// other: east of 10,8 to west of 11,8 and back.
TEST(CheckUniverse, EachBrokenMapGivesItsFindingsOnTheirLines) {
  // The shared tail of the messages about a gate's code. It follows both an unknown s and a
  // missing one.
  const std::string codes = "the codes are 0 or SS_WG_NORTH, 1 or SS_WG_SOUTH, 2 or SS_WG_WEST, "
                            "3 or SS_WG_EAST, 4 or SS_WG_XENON; remove this gate or give it one";
  // The shared tail for an x or y that is missing or is no number. A number outside the table gets
  // a shorter message with the ranges alone.
  const std::string table = "x and y count columns and rows from 0 (x 0..23, y 0..19)";
  // The attribute counts in these maps are chosen with care. The sector without x carries an extra
  // e, which keeps it at seven attributes, so it is still taken for a sector and the missing x is
  // what gets reported. The element with t="5" has seven as well, so its gate is in no sector
  // because of t and not because of the count. In the one-way case the gates with codes 25 and 7
  // still pair by gid: the north gate of 10,8 leads to 0,0 and gid 1 there leads back, so neither
  // gets a one-way warning.
  const struct Case {
    const char *name;
    std::string xml;
    std::string findings;
  } cases[] = {
      {"a good map of two linked sectors",
       Root + OpenSector("10", "8") + "\n  " + GateTo("3", 3, 11, 8, 2) + "\n</o>\n" +
           OpenSector("11", "8") + GateTo("2", 2, 10, 8, 3) + "</o>\n" + End,
       ""},
      {"root name and namespace",
       "<Universe xmlns=\"xunivers.xsd\">\n" + OpenSector("0", "0") + "</o>\n</Universe>",
       "m.xml:1:1: error: the root element is <Universe>, not <universe> (letter case counts): a "
       "run stops with \"bad XML file!\"\n"
       "m.xml:1:11: error: the root's xmlns is \"xunivers.xsd\", not \"XUNIVERS.xsd\" (letter case "
       "counts): a run stops with \"bad XML file!\"\n" +
           GameMapsNote("1:11", 1)},
      {"no namespace", "<universe>\n" + OpenSector("0", "0") + "</o>\n" + End,
       "m.xml:1:1: error: the root has no xmlns=\"XUNIVERS.xsd\": a run stops with \"bad XML "
       "file!\"; add it\n" +
           GameMapsNote("1:1", 1)},
      {"coordinates",
       Root + OpenSector("eleven", "8") + "</o>\n" + OpenSector("24", "-1") + "</o>\n" +
           "<o t=\"1\" y=\"2\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/>\n" +
           OpenSector("2147483647", "0") + "</o>\n" + End,
       "m.xml:2:10: error: the sector's x is \"eleven\", not a whole number; " + table + "\n" +
           "m.xml:3:10: error: the sector's x is \"24\", outside the table (x 0..23, y 0..19)\n" +
           "m.xml:3:17: error: the sector's y is \"-1\", outside the table (x 0..23, y 0..19)\n" +
           "m.xml:4:1: error: the sector has no x; " + table + "\n" +
           "m.xml:5:10: error: the sector's x is \"2147483647\", too large: a run stops with an "
           "integer overflow\n"},
      {"elements that a run passes over",
       Root + "<o t=\"1\" x=\"1\" y=\"1\">\n  " + GateTo("0", 0, 1, 0, 1) + "\n</o>\n" +
           "<o t=\"01\" x=\"1\" y=\"1\" a=\"\" b=\"\" c=\"\" d=\"\"/>\n" + GateTo("0", 0, 0, 0, 1) +
           "\n" + OpenSector("5", "5") + "<o t=\"18\" s=\"1\"/><o t=\" 18\" s=\"1\"/></o>\n" +
           "<o t=\"5\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\">" + GateTo("4", 0, 0, 0, 0) +
           "</o>\n" + End,
       "m.xml:2:1: warning: this element has t=\"1\" but 3 attributes, and a sector needs 7: it "
       "is passed over\n"
       "m.xml:3:3: error: this gate is in no sector: its parent on line 2 has 3 attributes, not "
       "7; a run stops with \"bad sector coordinates! (sector = 0,0)\"\n"
       "m.xml:5:1: warning: t is \"01\", which a run does not take for 1: this sector is passed "
       "over\n"
       "m.xml:6:1: warning: a gate (t=\"18\") directly under the root is passed over: put it "
       "inside its sector\n"
       "m.xml:7:42: warning: this gate has 2 attributes, and a gate needs 7: it is passed over\n"
       "m.xml:7:59: warning: t is \" 18\", which a run does not take for 18: this gate is passed "
       "over\n"
       "m.xml:8:40: error: this gate is in no sector: its parent on line 8 has t=\"5\", not "
       "\"1\"; a run stops with \"bad sector coordinates! (sector = 0,0)\"\n"},
      {"gate codes",
       Root + OpenSector("0", "0") + "\n" + GateTo("25", 0, 0, 0, 0) + "\n" +
           "<o t=\"18\" x=\"0\" y=\"0\" z=\"0\" gid=\"0\" gx=\"0\" gy=\"0\"/>\n" +
           GateTo("ss_wg_xenon", 0, 0, 0, 0) + "\n</o>\n" + End,
       "m.xml:3:11: error: the gate code s=\"25\" is unknown: " + codes + "\n" +
           "m.xml:4:1: error: the gate has no s: " + codes + "\n" +
           "m.xml:4:1: note: this gate's gtid is missing: where it leads is not checked\n" +
           GameMapsNote("4:1", 2)},
      {"two sectors on a cell, two gates on a side, outside the galaxy",
       Root + OpenSector("3", "4") + "</o>\n" + OpenSector("3", "4") + "\n" +
           GateTo("1", 1, 3, 4, 1) + "\n" + GateTo("SS_WG_SOUTH", 1, 3, 4, 1) + "\n</o>\n" +
           OpenSector("9", "4") + "</o>\n" + End,
       "m.xml:3:1: warning: a second sector on x 3, y 4 (the first is on line 2): the scene has "
       "one box there\n"
       "m.xml:5:1: warning: a second gate with s=\"SS_WG_SOUTH\" in this sector (the first is on "
       "line 4): the scene has one marker on that side\n"
       "m.xml:7:1: warning: the sector at x 9, y 4 lies outside the galaxy of 8 x 20 (Galaxy = 8, "
       "20): it is not drawn\n"},
      {"one-way gates and a missing target; a gate that a run rejects still pairs",
       Root + OpenSector("10", "8") + "\n" + GateTo("3", 3, 11, 8, 2) + "\n" +
           GateTo("1", 1, 10, 9, 0) + "\n" + GateTo("0", 0, 0, 0, 1) + "\n" +
           GateTo("2", 2, 9, 8, 3) + "\n</o>\n" + OpenSector("11", "8") + "\n" +
           GateTo("2", 2, 10, 7, 3) + "\n</o>\n" + OpenSector("10", "9") + "\n" +
           GateTo("3", 3, 10, 8, 1) + "\n</o>\n" + OpenSector("0", "0") + "\n" +
           GateTo("25", 1, 10, 8, 0) + "\n</o>\n" + OpenSector("9", "8") + "\n" +
           GateTo("7", 3, 10, 8, 2) + "\n</o>\n" + End,
       "m.xml:3:1: warning: this east gate (gid 3) leads to x 11, y 8, whose west gate (gid 2) "
       "leads elsewhere: a one-way gate\n"
       "m.xml:4:1: warning: this south gate (gid 1) leads to x 10, y 9, which has no north gate "
       "(gid 0): a one-way gate\n"
       "m.xml:9:1: warning: this west gate (gid 2) leads to x 10, y 7, which the map does not "
       "hold\n"
       "m.xml:12:1: warning: this east gate (gid 3) leads to x 10, y 8, whose south gate (gid 1) "
       "leads elsewhere: a one-way gate\n"
       "m.xml:15:11: error: the gate code s=\"25\" is unknown: " +
           codes + "\n" + "m.xml:18:11: error: the gate code s=\"7\" is unknown: " + codes + "\n" +
           GameMapsNote("18:11", 2)},
  };
  // The cases are independent of each other: an EXPECT that fails lets the loop go on, so one run
  // shows every case that differs.
  for (const Case &c : cases) {
    // The comparison below is one line for all cases, so a failure needs the name to say which map
    // it belongs to.
    SCOPED_TRACE(c.name);
    // A case whose name starts with "tw" is checked with a galaxy of 8 columns, the others with
    // 24. That is the case with two sectors on a cell, whose sector at x 9 must lie outside the
    // galaxy yet inside the table. The name therefore decides the result: renaming that case, or
    // adding another that starts with the same letters, changes the settings it runs with.
    EXPECT_EQ(Findings(c.xml, c.name[0] == 't' && c.name[1] == 'w' ? 8 : 24), c.findings);
  }
}

// Mistakes that a run passes over without a word, or reads otherwise than written.
TEST(CheckUniverse, WhatARunPassesOverOrReadsOtherwiseIsFound) {
  // The numbers case sets near neighbours side by side. 99999999999 does not fit 32 bits and
  // counts as no number, while 2147483647 in the test above fits and fails later with an overflow.
  // $A is read as 10 and 0x3 as 3, both with a warning, but 03 and -0 pass without one. In the
  // case of the far gates, a missing gid or gid="north" falls back on the side of s, so s="2"
  // answers to gtid 2 and the pair is complete.
  const struct Case {
    const char *name;
    std::string xml;
    std::string findings;
  } cases[] = {
      {"a gate inside a station",
       Root + OpenSector("0", "0") + "\n<o t=\"5\" s=\"1\">\n<o t=\"6\">\n" +
           GateTo("3", 3, 1, 0, 2) + "\n</o></o>\n</o>\n" + End,
       "m.xml:5:1: warning: this gate stands inside the element of line 3, not directly in the "
       "sector of line 2: a run passes it over; move it into the sector\n"},
      {"a sector whose end was moved below the next",
       Root + OpenSector("0", "0") + "\n" + GateTo("3", 3, 1, 0, 2) + "\n" + OpenSector("1", "0") +
           "\n" + GateTo("2", 2, 0, 0, 3) + "\n</o>\n</o>\n" + End,
       "m.xml:3:1: warning: this east gate (gid 3) leads to x 1, y 0, which the map does not hold "
       "(the sector of line 4 stands inside another one)\n"
       "m.xml:4:1: warning: this sector stands inside the sector of line 2: a run passes it over "
       "with its gates; end that sector (</o>) before it\n"},
      {"numbers too large, and read otherwise than written",
       Root + OpenSector("99999999999", "0") + "</o>\n" + OpenSector("$A", "+3") + "</o>\n" +
           OpenSector("0x3", " 5") + "</o>\n" + OpenSector("03", "-0") + "</o>\n" + End,
       "m.xml:2:10: error: the sector's x is \"99999999999\", too large for a whole number: a run "
       "takes it for none and stops with \"bad sector coordinates!\"\n"
       "m.xml:3:10: warning: the sector's x is \"$A\", which a run reads as 10; write x=\"10\" if "
       "that is meant\n"
       "m.xml:3:17: warning: the sector's y is \"+3\", which a run reads as 3; write y=\"3\" if "
       "that is meant\n"
       "m.xml:4:10: warning: the sector's x is \"0x3\", which a run reads as 3; write x=\"3\" if "
       "that is meant\n"
       "m.xml:4:18: warning: the sector's y is \" 5\", which a run reads as 5; write y=\"5\" if "
       "that is meant\n"},
      {"a gate that leads to a Xenon gate",
       Root + OpenSector("0", "0") + GateTo("3", 3, 1, 0, -1) + "</o>\n" + OpenSector("1", "0") +
           GateTo("4", -1, 0, 0, 3) + "</o>\n" + End,
       "m.xml:2:42: warning: this east gate (gid 3) leads to x 1, y 0, whose gate (gid -1) is a "
       "Xenon gate, which leads nowhere: a one-way gate\n"},
      {"a far gate whose gid is missing or no number stands on the side of its code",
       Root + OpenSector("0", "0") + GateTo("3", 3, 1, 0, 2) + GateTo("1", 1, 0, 1, 0) + "</o>\n" +
           OpenSector("1", "0") +
           "<o t=\"18\" s=\"2\" x=\"0\" y=\"0\" z=\"0\" gx=\"0\" gy=\"0\" gtid=\"3\"/></o>\n" +
           OpenSector("0", "1") +
           "<o t=\"18\" s=\"SS_WG_NORTH\" gid=\"north\" y=\"0\" z=\"0\" gx=\"0\" gy=\"0\" "
           "gtid=\"1\"/></o>\n" +
           End,
       ""},
      {"no sector at all", Root + "<o t=\"5\"/>\n" + End,
       "m.xml:1:1: warning: the map holds no sector: the scene shows none of it\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // These maps use the default galaxy and GameMaps off, and no case here depends on its name.
    EXPECT_EQ(Findings(c.xml), c.findings);
  }
}

// The summary's links follow the rule of the warnings: a second gate of one side that leads to
// a gate that leads back is a link too.
TEST(CheckUniverse, TwoWayLinksFollowTheRuleOfTheWarnings) {
  // The first east gate leads to 5,5, where there is no sector, and the second one to 1,0. Code
  // that looked at just the first gate of a side would miss the pair, and would also call the west
  // gate of 1,0 one-way.
  const ks::TMapCheck check =
      CheckText(Root + OpenSector("0", "0") + "\n" + GateTo("3", 3, 5, 5, 2) + "\n" +
                GateTo("SS_WG_EAST", 3, 1, 0, 2) + "\n</o>\n" + OpenSector("1", "0") + "\n" +
                GateTo("2", 2, 0, 0, 3) + "\n</o>\n" + End);
  EXPECT_EQ(Lines(check.Findings),
            "m.xml:3:1: warning: this east gate (gid 3) leads to x 5, y 5, which the map does not "
            "hold\n"
            "m.xml:4:1: warning: a second gate with s=\"SS_WG_EAST\" in this sector (the first is "
            "on line 3): the scene has one marker on that side\n");
  const std::vector<ks::TGateLink> links = ks::TwoWayLinks(check.Survey);
  // An ASSERT and not an EXPECT, since the lines below read the first link and an empty list must
  // end the test before that.
  ASSERT_EQ(links.size(), 1u);
  // From and To are positions in the survey's list of gates, counted through the whole map: gates
  // 0 and 1 stand in the first sector, gate 2 in the second.
  EXPECT_EQ(links[0].From, 1u);
  EXPECT_EQ(links[0].To, 2u);

  // Two gates of one side that lead to one gate back are one link, not two.
  const ks::TMapCheck two =
      CheckText(Root + OpenSector("0", "0") + GateTo("3", 3, 1, 0, 2) + GateTo("3", 3, 1, 0, 2) +
                "</o>\n" + OpenSector("1", "0") + GateTo("2", 2, 0, 0, 3) + "</o>\n" + End);
  // Gates 0 and 1 both lead to gate 2, which leads back to their side. Once gate 2 belongs to a
  // link it is not used for a second one.
  EXPECT_EQ(ks::TwoWayLinks(two.Survey).size(), 1u);
}

// Gates that lead into their own sector, to the side they stand on, pair off two by two in
// document order: a third forms no second link.
TEST(CheckUniverse, GatesIntoTheirOwnSidePairOffTwoByTwo) {
  // The number of gates, then the links expected as positions in the survey. A single gate leads
  // to the very side it stands on, yet it does not pair with itself, so one gate gives no link.
  const std::pair<int, std::vector<std::pair<std::size_t, std::size_t>>> cases[] = {
      {1, {}}, {2, {{0, 1}}}, {3, {{0, 1}}}, {4, {{0, 1}, {2, 3}}}};
  for (const auto &[count, pairs] : cases) {
    SCOPED_TRACE(count);
    std::string gates;
    // An east gate (gid 3) of the sector at 4,4 that leads to gid 3 of 4,4. The gates are all
    // alike, so only their order can decide which of them pair.
    for (int i = 0; i < count; ++i)
      gates += GateTo("3", 3, 4, 4, 3);
    // The links are copied into plain pairs, which compare as a list: number, order and direction
    // of the links are checked in one step.
    std::vector<std::pair<std::size_t, std::size_t>> links;
    for (const ks::TGateLink &link :
         ks::TwoWayLinks(CheckText(Root + OpenSector("4", "4") + gates + "</o>\n" + End).Survey))
      links.emplace_back(link.From, link.To);
    EXPECT_EQ(links, pairs);
  }
}

// A map's text cannot drive the terminal or forge a line of its own: control characters of
// quoted values are written out; letters of any code page stay as they are.
TEST(CheckUniverse, ControlCharactersOfValuesAreWrittenOut) {
  // The references &#27;, &#7; and &#10; become real control characters when the map is parsed,
  // and the message writes them as \x1b, \x07 and \n, so the finding stays on one line. The tab
  // and the byte e9 come through unchanged. Columns are counted in the file's text and not in the
  // parsed value: the first x takes 13 characters between its quotes, which puts y at column 28,
  // though its value has only 6.
  EXPECT_EQ(Findings(Root + OpenSector("&#27;]0;x&#7;", "\x7f") + "</o>\n" +
                     OpenSector("1&#10;m.xml:9:1: error: forged", "caf\xe9\t") + "</o>\n" + End),
            "m.xml:2:10: error: the sector's x is \"\\x1b]0;x\\x07\", not a whole number; x and y "
            "count columns and rows from 0 (x 0..23, y 0..19)\n"
            "m.xml:2:28: error: the sector's y is \"\\x7f\", not a whole number; x and y count "
            "columns and rows from 0 (x 0..23, y 0..19)\n"
            "m.xml:3:10: error: the sector's x is \"1\\nm.xml:9:1: error: forged\", not a whole "
            "number; x and y count columns and rows from 0 (x 0..23, y 0..19)\n"
            "m.xml:3:45: error: the sector's y is \"caf\xe9\t\", not a whole number; x and y "
            "count columns and rows from 0 (x 0..23, y 0..19)\n");
}

// A map from 8 MB on is looked at on helper threads: the same findings, in the same order.
TEST(CheckUniverse, LargeMapGivesTheFindingsOfASmallOne) {
  std::string body;
  // One sector for each column of row 0. Each has a gate to the column on its right, and no sector
  // has a west gate that could lead back.
  for (int x = 0; x < 24; ++x) {
    body += OpenSector(std::to_string(x), "0") + "\n";
    // Stations that give no finding, there for their bulk: 24 times 2000 elements of 57 bytes are
    // about 2.7 MB, so the small map stays well below the 8 MB from which helper threads are used.
    for (int i = 0; i < 2000; ++i)
      body += "<o t=\"6\" s=\"SS_FAC\" x=\"0\" y=\"0\" z=\"0\" a=\"0\" b=\"0\" g=\"0\"/>";
    body += '\n';
    // The code is unknown where x is a multiple of 3, that is for 0, 3 and so on up to 21, or 8
    // gates. The gid is 3 on all of them, so where they lead is checked whatever their code. The
    // t="018" is an almost-gate that a run passes over, one in each sector.
    body += GateTo(x % 3 ? "3" : "25", 3, x + 1, 0, 2) + "<o t=\"018\"/>\n";
    // a gate inside a station, and a sector inside a sector
    if (x == 5)
      body += "<o t=\"5\">" + GateTo("1", 1, 5, 1, 0) + "</o>\n";
    if (x == 7)
      body += OpenSector("7", "5") + "</o>\n";
    body += "</o>\n";
  }
  const std::string small = Root + body + End;
  // The filler is a comment behind the last sector, so every element keeps its line and column and
  // both maps must give the same text. Filler placed before the body would shift the places.
  const std::string large = Root + body + "<!--" + std::string(8 << 20, ' ') + "-->" + End;
  const std::string findings = Findings(small);
  // The sum is 59: 8 unknown codes, 24 gates that lead one way or, for x 23, to a column that does
  // not exist, 24 elements with t="018", and 3 single findings, namely the gate in a station, the
  // sector in a sector and the note on GameMaps. Counting first makes sure that the comparison
  // below is not between two empty texts.
  EXPECT_EQ(std::count(findings.begin(), findings.end(), '\n'), 8 + 24 + 24 + 1 + 2) << findings;
  EXPECT_EQ(Findings(large), findings);
}

// A fault in the XML does not throw away what was read before it: the findings of the elements
// already parsed come first and the fault last. For mismatched tags the message adds the place
// where the open element began, since the fault itself may show far below it.
TEST(CheckUniverse, MalformedMapNamesTheElementStillOpen) {
  const std::pair<std::string, std::string> cases[] = {
      {Root + "  <o t=\"1\">\n    <o/>\n    <o a=\"</b>\"><!-- </o> --><![CDATA[</o>]]></o>\n" +
           End,
       // what parsed before the fault has its findings too
       "m.xml:2:3: warning: this element has t=\"1\" but 1 attributes, and a sector needs 7: it "
       "is passed over\n"
       "m.xml:5:3: error: Start-end tags mismatch: <o> of line 2, column 3 is still open\n"},
      {Root + OpenSector("x", "0") + "</o>\n" + GateTo("3", 3, 9, 9, 2) + "\n<a\n",
       "m.xml:2:10: error: the sector's x is \"x\", not a whole number; x and y count columns and "
       "rows from 0 (x 0..23, y 0..19)\n"
       "m.xml:3:1: warning: a gate (t=\"18\") directly under the root is passed over: put it "
       "inside its sector\n"
       "m.xml:4:3: error: Error parsing start element tag\n"},
      {std::string("<\0u\0n\0i\0v\0e\0r\0s\0e\0>\0", 20),
       "m.xml:1:2: error: Could not determine tag type; the map looks like UTF-16 without a "
       "byte-order mark: save it as UTF-8, or as UTF-16 with the mark\n"},
      {"<!DOCTYPE u [<!ENTITY e \"<x>\">]>\n" + Root + "<a><b></c>",
       "m.xml:3:9: error: Start-end tags mismatch: <b> of line 3, column 4 is still open\n"},
      {Root + "<a>", "m.xml:2:3: error: Start-end tags mismatch: <a> of line 2, column 1 is "
                     "still open\n"},
      {Root + "<a\n", "m.xml:2:3: error: Error parsing start element tag\n"},
  };
  for (const auto &[xml, findings] : cases) {
    // These cases have no names, so the map itself marks a failure.
    SCOPED_TRACE(xml);
    EXPECT_EQ(Findings(xml), findings);
  }
}

TEST(CheckUniverse, SurveyHoldsTheSectorsAndGatesAsWritten) {
  // Gates 0 and 3 lead to each other, gate 1 is a Xenon gate and gate 2 has an unknown code. Gate
  // 2 has just t, s and five other attributes, which is enough to count as a gate and leaves its
  // gid and its target missing.
  const ks::TMapCheck check = CheckText(
      Root + OpenSector("2", "3") + "\n  " + GateTo("SS_WG_EAST", 3, 3, 3, 2) + "\n  " +
      GateTo("4", 4, 0, 0, 4) + "\n  <o t=\"18\" s=\"9\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/>\n" +
      "</o>\n" + OpenSector("3", "3") + GateTo("2", 2, 2, 3, 3) + "</o>\n" + End);
  const ks::TMapSurvey &survey = check.Survey;
  ASSERT_EQ(survey.Sectors.size(), 2u);
  EXPECT_EQ(survey.Sectors[0].Place.Line, 2u);
  EXPECT_EQ(survey.Sectors[0].Place.Column, 1u);
  EXPECT_EQ(survey.Sectors[0].X, 2);
  EXPECT_EQ(survey.Sectors[0].Y, 3);
  // A sector holds the positions of its gates in the list of the whole map, so the one gate of the
  // second sector is 3 and not 0.
  EXPECT_EQ(survey.Sectors[0].Gates, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(survey.Sectors[1].Gates, (std::vector<std::size_t>{3}));
  ASSERT_EQ(survey.Gates.size(), 4u);
  const ks::TMapGate &east = survey.Gates[0];
  EXPECT_EQ(east.Place.Line, 3u);
  EXPECT_EQ(east.Place.Column, 3u);
  EXPECT_EQ(east.Code, "SS_WG_EAST");
  // Side points into the shared table of sides, so the test is for the very row and not for an
  // equal copy.
  EXPECT_EQ(east.Side, &ks::GateSides[ks::SideR]);
  EXPECT_FALSE(east.Xenon);
  EXPECT_EQ(east.Gid, 3);
  EXPECT_EQ(east.Gx, 3);
  EXPECT_EQ(east.Gy, 3);
  EXPECT_EQ(east.Gtid, 2);
  EXPECT_TRUE(survey.Gates[1].Xenon);
  // A Xenon gate and a gate of unknown code both have no side. Xenon is what tells them apart, so
  // a null Side alone does not mean a wrong code.
  EXPECT_EQ(survey.Gates[1].Side, nullptr);
  EXPECT_EQ(survey.Gates[2].Side, nullptr);
  // A missing gid is held as no value. A 0 in its place would make this a north gate.
  EXPECT_EQ(survey.Gates[2].Gid, std::nullopt);
  const std::vector<ks::TGateLink> links = ks::TwoWayLinks(survey);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].From, 0u);
  EXPECT_EQ(links[0].To, 3u);
  // The gate that says nothing of where it leads and its unknown code, both about that gate,
  // and the note that GameMaps = Yes accepts the code.
  ASSERT_EQ(check.Findings.size(), 3u) << Lines(check.Findings);
  // Findings on one gate stand in the order of their places: the note is at the start of the tag,
  // the error further right at its s attribute.
  EXPECT_EQ(check.Findings[0].Level, ks::Severity::Note);
  EXPECT_EQ(check.Findings[0].Gate, 2u);
  EXPECT_EQ(check.Findings[1].Level, ks::Severity::Error);
  EXPECT_EQ(check.Findings[1].Sector, 0u);
  EXPECT_EQ(check.Findings[1].Gate, 2u);
}

// The check reads a map as a run with the same settings does: with GameMaps = Yes, a root
// without the namespace and a gate placed by its gid are no findings.
TEST(CheckUniverse, GameMapsFindingsFollowTheGamesReading) {
  const std::string codes = "the codes are 0 or SS_WG_NORTH, 1 or SS_WG_SOUTH, 2 or SS_WG_WEST, "
                            "3 or SS_WG_EAST, 4 or SS_WG_XENON; remove this gate or give it one";
  // Unlike GateTo, this takes the gid as text, so a case can write "east", "03" or "-1", and an
  // empty one leaves the attribute out. Without it 8 attributes remain, still enough for a gate.
  // It ends with a line break, so each gate has a line of its own.
  const auto gate = [](const std::string &s, const std::string &gid, int gx, int gy, int gtid) {
    return "<o t=\"18\" s=\"" + s + "\" x=\"0\" y=\"0\" z=\"0\"" +
           (gid.empty() ? "" : " gid=\"" + gid + "\"") + " gx=\"" + std::to_string(gx) +
           "\" gy=\"" + std::to_string(gy) + "\" gtid=\"" + std::to_string(gtid) + "\"/>\n";
  };
  // The end of the warning for a gate that neither its code nor its gid puts on a side. It follows
  // gid "east", a missing gid and "03". The gid "03" gets no note that it is no whole number, so
  // it does count as a number, but it is not one of the spellings that name a side.
  const std::string noSide = "and its code s=\"25\" is not in the table, so it stands on no side "
                             "of the grid and gets no marker; the game's maps give gid 0 north, 1 "
                             "south, 2 west, 3 east, 4 and 5 for gates on no side, -1 for a Xenon "
                             "gate\n";
  const struct Case {
    const char *name;
    std::string xml;
    std::string plain, gameMaps;
  } cases[] = {
      {"a root without xmlns", "<universe>\n" + OpenSector("0", "0") + "</o>\n" + End,
       "m.xml:1:1: error: the root has no xmlns=\"XUNIVERS.xsd\": a run stops with \"bad XML "
       "file!\"; add it\n" +
           GameMapsNote("1:1", 1),
       ""},
      {"a root of another name",
       "<Universe xmlns=\"other\">\n" + OpenSector("0", "0") + "</o>\n</Universe>\n",
       "m.xml:1:1: error: the root element is <Universe>, not <universe> (letter case counts): a "
       "run stops with \"bad XML file!\"\n"
       "m.xml:1:11: error: the root's xmlns is \"other\", not \"XUNIVERS.xsd\" (letter case "
       "counts): a run stops with \"bad XML file!\"\n" +
           GameMapsNote("1:11", 1),
       "m.xml:1:1: error: the root element is <Universe>, not <universe> (letter case counts): a "
       "run stops with \"bad XML file!\"\n"},
      {"gates on no side, paired, and a gate into its own sector",
       Root + OpenSector("0", "0") + "\n" + gate("25", "5", 1, 0, 4) + gate("5", "4", 0, 0, 0) +
           "</o>\n" + OpenSector("1", "0") + "\n" + gate("SS_WG_TJ_NORTH", "4", 0, 0, 5) +
           "</o>\n" + End,
       "m.xml:3:11: error: the gate code s=\"25\" is unknown: " + codes + "\n" +
           "m.xml:4:11: error: the gate code s=\"5\" is unknown: " + codes + "\n" +
           "m.xml:7:11: error: the gate code s=\"SS_WG_TJ_NORTH\" is unknown: " + codes + "\n" +
           GameMapsNote("7:11", 3),
       ""},
      {"a gate on no side that leads one way",
       Root + OpenSector("0", "0") + "\n" + gate("25", "5", 1, 0, 4) + "</o>\n" +
           OpenSector("1", "0") + "</o>\n" + End,
       "m.xml:3:1: warning: this gate (gid 5) leads to x 1, y 0, which has no gate (gid 4): a "
       "one-way gate\n"
       "m.xml:3:11: error: the gate code s=\"25\" is unknown: " +
           codes + "\n" + GameMapsNote("3:11", 1),
       "m.xml:3:1: warning: this gate (gid 5) leads to x 1, y 0, which has no gate (gid 4): a "
       "one-way gate\n"},
      {"gids that name no side",
       Root + OpenSector("0", "0") + "\n" + gate("25", "east", 0, 0, 0) + gate("25", "", 0, 0, 0) +
           gate("25", "03", 0, 0, 0) + gate("25", "-1", 0, 0, 0) + "</o>\n" + End,
       "m.xml:3:1: note: this gate's gid is \"east\", no whole number: where it leads is not "
       "checked\n"
       "m.xml:3:11: error: the gate code s=\"25\" is unknown: " +
           codes + "\n" +
           "m.xml:4:1: note: this gate's gid is missing: where it leads is not checked\n"
           "m.xml:4:11: error: the gate code s=\"25\" is unknown: " +
           codes + "\n" + "m.xml:5:11: error: the gate code s=\"25\" is unknown: " + codes + "\n" +
           "m.xml:6:11: error: the gate code s=\"25\" is unknown: " + codes + "\n" +
           GameMapsNote("6:11", 4),
       "m.xml:3:1: warning: the gate's gid is \"east\" " + noSide +
           "m.xml:3:1: note: this gate's gid is \"east\", no whole number: where it leads is not "
           "checked\n"
           "m.xml:4:1: warning: the gate has no gid " +
           noSide +
           "m.xml:4:1: note: this gate's gid is missing: where it leads is not checked\n"
           "m.xml:5:1: warning: the gate's gid is \"03\" " +
           noSide},
      {"a code and a gid of two sides",
       Root + OpenSector("0", "0") + "\n" + gate("3", "2", 0, 0, 0) + "</o>\n" + End,
       "m.xml:3:35: warning: the gate's code s=\"3\" is the east side, but its gid=\"2\" names "
       "the west side: the scene draws the east marker; make the two agree\n",
       "m.xml:3:35: warning: the gate's code s=\"3\" is the east side, but its gid=\"2\" names "
       "the west side: the scene draws the east marker; make the two agree\n"},
      {"three gates on one side: each after the first names the first",
       Root + OpenSector("0", "0") + "\n" + gate("21", "0", 0, 0, 0) + gate("0", "0", 0, 0, 0) +
           gate("SS_WG_NORTH", "0", 0, 0, 0) + "</o>\n" + End,
       "m.xml:3:11: error: the gate code s=\"21\" is unknown: " + codes + "\n" +
           GameMapsNote("3:11", 1) +
           "m.xml:5:1: warning: a second gate with s=\"SS_WG_NORTH\" in this sector (the first "
           "is on line 4): the scene has one marker on that side\n",
       "m.xml:4:1: warning: a second gate with s=\"0\" in this sector (the first is on line 3): "
       "the scene has one marker on that side\n"
       "m.xml:5:1: warning: a second gate with s=\"SS_WG_NORTH\" in this sector (the first is on "
       "line 3): the scene has one marker on that side\n"},
      {"two gates on one side, one placed by its gid",
       Root + OpenSector("0", "0") + "\n" + gate("0", "0", 0, 0, 0) + gate("21", "0", 0, 0, 0) +
           "</o>\n" + End,
       "m.xml:4:11: error: the gate code s=\"21\" is unknown: " + codes + "\n" +
           GameMapsNote("4:11", 1),
       "m.xml:4:1: warning: a second gate with s=\"21\" gid=\"0\" in this sector (the first is "
       "on line 3): the scene has one marker on that side\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same text is checked twice with nothing but the setting changed, so a difference between
    // the two results comes from GameMaps alone.
    EXPECT_EQ(Lines(CheckText(c.xml, 24, 20, false).Findings), c.plain);
    EXPECT_EQ(Lines(CheckText(c.xml, 24, 20, true).Findings), c.gameMaps);
  }
  // This picks the case of paired gates by its position, so a case added before it must move the
  // index along.
  const ks::TMapCheck paired = CheckText(cases[2].xml, 24, 20, true);
  // Gid 5 of 0,0 leads to gid 4 of 1,0, which leads back to gid 5, so gates on no side link by gid
  // too. The other gate of 0,0 leads into its own sector and adds no link.
  EXPECT_EQ(ks::TwoWayLinks(paired.Survey).size(), 1u);
}

TEST(CheckUniverse, FindingsSayWhichSectorAndGateTheyAreAbout) {
  // The galaxy has 8 columns, which puts the sector at x 9 outside it. The first south gate leads
  // to its own side and gives no finding, so the gate findings are about the second one alone.
  const ks::TMapCheck check = CheckText(
      Root + OpenSector("3", "4") + "</o>\n" + OpenSector("3", "4") + GateTo("1", 1, 3, 4, 1) +
          GateTo("1", 1, 9, 9, 0) + "</o>\n" + OpenSector("9", "4") + "</o>\n" + End,
      8, 20);
  std::vector<std::pair<std::size_t, std::size_t>> about;
  for (const ks::TFinding &finding : check.Findings)
    about.emplace_back(finding.Sector, finding.Gate);
  // Marks a finding that is about a sector and no gate in particular. A 0 could not do that, since
  // it is the position of the first gate.
  const std::size_t none = ks::TFinding::NoIndex;
  // The second sector, the second south gate, where it leads, the sector outside the galaxy.
  EXPECT_EQ(about, (std::vector<std::pair<std::size_t, std::size_t>>{
                       {1, none}, {1, 1}, {1, 1}, {2, none}}))
      << Lines(check.Findings);
}

} // namespace
