// A run that stops: a fatal error's one line, and the report of a map that is no XML with the
// line and column of the fault. The old scene stays as it was.
#include "map_xml.h"
#include "run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;
using namespace maps;

// Each case writes settings, a map and an old scene, runs the program on the map, then compares
// exit code, both output streams and the scene file. A case sets either ini or map, so one bad
// input accounts for the message.
TEST_F(Kestrin, FatalErrorStopsTheRunWithExitOneAndLeavesTheSceneFile) {
  // Ends at row 06, so the case that uses these rows fails on 07, and its message quotes an empty
  // string for the absent row.
  const std::string stdMapRows = "[Std]\n"
                                 "01 = 000000000000000000000000\n"
                                 "02 = 000000000000000000000000\n"
                                 "03 = 000000000000000000000000\n"
                                 "04 = 000000000000000000000000\n"
                                 "05 = 000000000000000000000000\n"
                                 "06 = 000000000000000000000000\n";
  struct Case {
    const char *name;
    std::string ini;
    // Empty stands for kMap and marks a case that must fail on its settings, before parsing is
    // announced.
    std::string map;
    // Sector numbers here are one above the attributes: x 24 and y 0 give 25,1, and a missing x
    // with y 3 gives 0,4.
    std::string message;
  } cases[] = {
      {"galaxy value with one number", "[system]\nGalaxy = 12\n", "", R"(Error in param "Galaxy")"},
      {"size with a decimal point", "[system]\nSizeZ = 1.5, 2\n", "", R"(Error in param "SizeZ")"},
      {"gate offset with two numbers", "[system]\nGateD = 0, -3600\n", "",
       R"(Error in param "GateD")"},
      {"first bad key in reading order", "[system]\nGateL = x\nSizeY = 1\n", "",
       R"(Error in param "SizeY")"},
      {"standard map without row 07", "[system]\nStdMap = Std\n" + stdMapRows, "",
       R"(Error into section Std, str = 07 : "")"},
      {"standard map row with a lower-case digit",
       "[system]\nStdMap = Std\n[Std]\n01 = 00000000000f000000000000\n", "",
       R"(Error into section Std, str = 01 : "00000000000f000000000000")"},
      {"root name in another case", "", R"(<Universe xmlns="XUNIVERS.xsd"/>)", "bad XML file!"},
      {"root without xmlns", "", "<universe>" + Sector("0", "0") + "</universe>", "bad XML file!"},
      {"sector beyond the last column", "", Map(Sector("24", "0")),
       "bad sector coordinates! (sector = 25,1)"},
      {"sector without x", "",
       R"(<universe xmlns="XUNIVERS.xsd"><o t="1" y="3" a="" b="" c="" d="" e=""/></universe>)",
       "bad sector coordinates! (sector = 0,4)"},
      {"gate with an unknown code", "", Map(Sector("1", "2", Gate("5"))),
       "bad gate type! (sector = 2,3)"},
      {"gate under an element with six attributes", "",
       R"(<universe xmlns="XUNIVERS.xsd"><o t="1" x="1" y="2" a="" b="" c=""><g t="18" s="0" a="" b="" c="" d="" e=""/></o></universe>)",
       "bad sector coordinates! (sector = 0,0)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Written even when empty, so that the bad settings of one case do not carry over into the
    // next.
    Write("kestrin.ini", c.ini);
    Write("map.xml", c.map.empty() ? std::string(kMap) : c.map);
    Write("map.bod", kOldScene);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    // Settings errors come before the parse line, errors in the map's content after it.
    const std::string parse = c.map.empty() ? "" : "Parse file. Please wait...\n";
    EXPECT_EQ(r.out,
              "Loading file map.xml. Please wait...\n" + parse + "\nError : " + c.message + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("map.bod"), kOldScene);
  }
}

TEST_F(Kestrin, MalformedMapIsReportedWithLineAndColumn) {
  const std::string loading = "Loading file map.xml. Please wait...\n";
  struct Case {
    const char *name;
    // The binary case passes its length of 6, because its first byte is zero and would otherwise
    // end the string at once.
    std::string map;
    // Lines and columns count from 1. In the unclosed value, the quote in column 19 ends x, so the
    // fault is the 0 in column 20.
    std::string message;
  } cases[] = {
      {"end tag of another element",
       "<universe xmlns=\"XUNIVERS.xsd\">\n  <o>\n    <a></b>\n  </o>\n</universe>\n",
       "Bad XML in \"map.xml\" at line 3, column 10: Start-end tags mismatch."},
      {"attribute value without its closing quote",
       "<universe xmlns=\"XUNIVERS.xsd\">\n  <o t=\"1\" x=\"0 y=\"0\"/>\n</universe>\n",
       "Bad XML in \"map.xml\" at line 2, column 20: Error parsing start element tag."},
      {"binary data", std::string("\x00\x01\xFF\xFE<\x00", 6),
       "Bad XML in \"map.xml\" at line 1, column 6: No document element found."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("map.xml", c.map);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    // Malformed XML stops the run before the parse line, unlike a well-formed map with bad
    // content.
    EXPECT_EQ(r.out, loading);
    EXPECT_EQ(r.err, Report("EXmlError", c.message, Stage::Map));
    // This test writes no scene beforehand, so a map.bod here could only come from the failed run.
    EXPECT_FALSE(fs::exists(Work() / "map.bod"));
  }
}

} // namespace
