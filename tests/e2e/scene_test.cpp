// Whole runs and the scene they write: byte for byte, beside the map with .bod, an old scene
// replaced in full, the Debug value's blocks, a map a million levels deep, the map's name in
// the generation line.
#include "map_xml.h"
#include "run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;
using namespace maps;

// Each expected row can be worked out by hand. Column 2 lies at -36500 + 75566 = 39066 and row 2
// at 54000 - 69000 = -15000. A gate sits 3600 from its box towards its neighbour, so the R gate of
// column 1 is at -36500 + 3600 = -32900.
TEST_F(Kestrin, SmallGalaxySceneIsWrittenByteForByte) {
  fs::copy_file(DataDir() / "galaxy-3x2.xml", Work() / "map.xml");
  // The values mix upper and lower case, quotes, trailing comments and a $ hexadecimal number, so
  // the exact scene below also checks how settings are read. $30000 is 65536 + 131072, the two
  // values that each select one map block in the Debug test further down.
  Write("kestrin.ini", "[System]\n"
                       "galaxy = 3, 2    ; three columns, two rows\n"
                       "Box = MAP\n"
                       "Title = map\n"
                       "Gate = \"Map\"\n"
                       "Debug = $30000   ; both map blocks\n");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n"
                   "Parse file. Please wait...\n"
                   "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                   "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                   "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                   "Create output file...\n"
                   "Done.\n");
  EXPECT_EQ(r.err, "");
  // StepX 226700 / 3 = 75566 and StepY 138000 / 2 = 69000; the east gate of column 3 lies on
  // the galaxy's edge, so only the Sect map digit 9 shows it.
  const std::string box(kBoxTail), title(kTitleTail);
  // P runs on from 2 through boxes, titles and gates without restarting. B packs column and row,
  // two digits for the row: 302 is column 3, row 2. A gate's number holds its own sector and then
  // the one it leads to, so 01010201 goes from column 1 to column 2 in row 1. In the Sect map the
  // digits are hexadecimal sums with R = 8, L = 4, D = 2 and U = 1: A is R + D, and 9 is R + U.
  EXPECT_EQ(Scene("map.bod"),
            Head("map.xml") +
                Crlf({
                    "// Box",
                    "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + box,
                    "P   3; B  201; N 0201; { 0x2002;  39066;  54000;  7700; " + box,
                    "P   4; B  302; N 0302; { 0x2002; 114632; -15000;  7700; " + box,
                    "// Titles",
                    "P   5; B 10101; N 10101; { 0x2002; -36400;  56500;  8900; " + title,
                    "P   6; B 10201; N 10201; { 0x2002;  39166;  57200;  8900; " + title,
                    "P   7; B 10302; N 10302; { 0x2002; 114732; -12500;  8900; " + title,
                    "// Gates",
                    "P   8; B  1010201; N 01010201; { 0x2002; -32900;  54000;  7400; "
                    "0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R",
                    "P   9; B  1010102; N 01010102; { 0x2002; -36500;  50400;  7400; "
                    "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //D",
                    "P  10; B  2010101; N 02010101; { 0x2002;  35466;  54000;  7400; "
                    "0.000000; 0.000000; 0.000000;  0.000000; -1; -1; } //L",
                    "P  11; B  3020301; N 03020301; { 0x2002; 114632; -11400;  7400; "
                    "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //U",
                    "// Std map",
                    R"(//01 = "   ")",
                    R"(//02 = "   ")",
                    "",
                    "// Sect map",
                    R"(//01 = "A4 ")",
                    R"(//02 = "  9")",
                    "",
                }));
  // A new scene file gets the mode of a newly created file, and no temporary file stays.
  struct stat info {};
  // An assertion, because after a failed stat the mode in info would mean nothing. The mask 07777
  // drops the file type bits and keeps the permissions; 0644 is 0666 under a umask of 022.
  ASSERT_EQ(stat((Work() / "map.bod").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

TEST_F(Kestrin, DefaultsDrawEveryBoxIntoTheMapPathWithBod) {
  // No settings file. A "." in a folder name is no extension.
  fs::create_directories(Work() / "maps" / "galaxy.v2");
  Write("maps/galaxy.v2/universe", kMap);
  const Result r = Run({"maps/galaxy.v2/universe"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("maps/galaxy.v2/universe"));
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = SplitCrlf(Scene("maps/galaxy.v2/universe.bod"));
  // Without settings the galaxy is 24 by 20, which gives 480 boxes. They follow four heading lines
  // and "// Box", and the two last headings have no rows below them. The assertion stops the test
  // here, since the fixed indexes up to 486 need all 487 lines.
  ASSERT_EQ(lines.size(), 1u + 3u + 1u + 480u + 2u);
  EXPECT_EQ(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n",
            Head("maps/galaxy.v2/universe"));
  const std::string box(kBoxTail);
  EXPECT_EQ(lines[4], "// Box");
  EXPECT_EQ(lines[5], "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + box);
  // Column 3 of row 12 is box number 2 + 11 * 24 + 2.
  EXPECT_EQ(lines[5 + 266], "P 268; B  312; N 0312; { 0x2002; -17610; -21900;  7700; " + box);
  // The last box, column 24 of row 20, has P = 2 + 479. With steps of 226700 / 24 = 9445 and
  // 138000 / 20 = 6900 it lies at -36500 + 23 * 9445 = 180735 and 54000 - 19 * 6900 = -77100.
  EXPECT_EQ(lines[484], "P 481; B 2420; N 2420; { 0x2002; 180735; -77100;  7700; " + box);
  EXPECT_EQ(lines[485], "// Titles");
  EXPECT_EQ(lines[486], "// Gates");
}

TEST_F(Kestrin, ExistingSceneFileIsReplacedInFullByAShorterOne) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  // The old content is far longer than the new scene, so a write that did not cut the file would
  // leave a tail of x and fail the comparison.
  Write("map.bod", std::string(100000, 'x'));
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
}

TEST_F(Kestrin, BadDebugValueWarnsAndTheRunGoesOnWithItsLeadingDigits) {
  struct Case {
    const char *value;
    // What the scene holds after the usual one-sector part. "abc" has no leading digits and counts
    // as 0, so no block is written.
    std::string blocks;
  } cases[] = {
      {"abc", ""},
      {"65536x", Crlf({"// Std map", R"(//01 = " ")", ""})},
      {"131072 x", Crlf({"// Sect map", R"(//01 = "0")", ""})},
  };
  Write("map.xml", kMap);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Write("kestrin.ini", std::string(kOneSectorIni) + "Debug = " + c.value + "\n");
    // The warning shows the value without its blanks, "131072 x" as "131072x", yet the number used
    // is still 131072.
    std::string cleaned = c.value;
    std::erase(cleaned, ' ');
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n" + DebugWarning() + " " + cleaned +
                         "\n"
                         "Parse file. Please wait...\n"
                         "Create output file...\n"
                         "Done.\n");
    // The warning belongs to standard output, between the loading and parsing lines, and leaves
    // the exit code at 0.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml", c.blocks));
  }
}

// Code that recursed once per level, in parsing or in freeing what was parsed, could run out of
// stack at this depth.
TEST_F(Kestrin, MillionLevelsDeepMapRunsToTheEnd) {
  // The east gate of column 1 holds the deep chain; the sector after it still counts.
  constexpr int depth = 1000000;
  std::string deep;
  // Each level takes seven bytes, three for the opening tag and four for the closing one.
  deep.reserve(7 * depth);
  for (int i = 0; i < depth; ++i)
    deep += "<a>";
  for (int i = 0; i < depth; ++i)
    deep += "</a>";
  Write("map.xml", Map(Sector("0", "0", Gate("3", "18", deep)) + Sector("1", "0")));
  Write("kestrin.ini", "[system]\nGalaxy = 2, 1\nGate = Map\n");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(r.err, "");
  const std::string box(kBoxTail);
  // Two columns make the step 226700 / 2 = 113350, so the second box is at 76850. Its presence
  // shows that reading went on correctly after the chain closed.
  EXPECT_EQ(Scene("map.bod"),
            Head("map.xml") +
                Crlf({"// Box", "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + box,
                      "P   3; B  201; N 0201; { 0x2002;  76850;  54000;  7700; " + box, "// Titles",
                      "// Gates",
                      "P   4; B  1010201; N 01010201; { 0x2002; -32900;  54000;  "
                      "7400; 0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R"}));
}

TEST_F(Kestrin, LineBreaksInTheMapsNameAreQuestionMarksInTheGenerationLine) {
  if (OnWindows())
    GTEST_SKIP() << "Windows file names cannot hold a line break";
  // Copied unchanged into the generation line, the middle part of this name would stand on a line
  // of its own and look like a scene entry.
  const std::string map = "a\nP 9; B 1; N X;\nb.xml";
  Write("kestrin.ini", kOneSectorIni);
  Write(map, kMap);
  const Result r = Run({map});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole(map));
  EXPECT_EQ(r.err, "");
  // Only the text inside the scene is altered: the console line above and the output file's name
  // keep the real line breaks.
  EXPECT_EQ(Scene("a\nP 9; B 1; N X;\nb.bod"), OneSectorScene("a?P 9; B 1; N X;?b.xml"));
}

} // namespace
