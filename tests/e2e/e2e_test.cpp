// Runs the built program in a fresh folder: exit code, console and scene bytes.
#include "maps.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// --- command line

TEST_F(Kestrin, WrongArgumentCountShowsUsageWithoutReadingSettings) {
  // A Galaxy value with a single number ends a run with exit code 1, as the fatal-error cases
  // further down show. Exit code 0 here therefore proves that the arguments are counted before the
  // settings are opened.
  Write("kestrin.ini", "[system]\nGalaxy = 12\n");
  const std::string banner = "\n Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml \n";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string exe;
  } cases[] = {
      {"no argument", {}, ""},
      {"two arguments", {"map.xml", "map.xml"}, ""},
      {"started by its full path", {}, (Work() / ExeName()).string()},
  };
  // The map exists, so a missing file cannot be what keeps the two-argument case from writing a
  // scene.
  Write("map.xml", kMap);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args, {.exe = c.exe});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.starts_with(banner)) << r.out;
    // The maker's notice is the program's own line of text.
    const std::size_t noticeEnd = r.out.find('\n', banner.size());
    // The position is used to cut out the notice, so the case stops here if there is none: with
    // npos the substr below would take all the remaining output as the notice.
    ASSERT_NE(noticeEnd, std::string::npos);
    const std::string notice = r.out.substr(banner.size(), noticeEnd - banner.size());
    EXPECT_FALSE(notice.empty());
    // The whole output is put together again around the notice just cut out, so an extra or
    // missing line fails. In the last case the program is started by its full path, yet the usage
    // line must show the bare file name.
    EXPECT_EQ(r.out, banner + notice + "\n\n  Use :   " + ExeName() + " <universe_xmap.xml>\n\n");
  }
  EXPECT_FALSE(fs::exists(Work() / "map.bod"));
}

// An empty string is still one argument, so it passes the argument count and is treated like a
// path to a missing file. The message goes to standard output, with no "Loading file" line before
// it, and the exit code is 1, while the usage text ends with 0.
TEST_F(Kestrin, MapPathThatNamesNoFileStopsTheRun) {
  for (const char *path : {"missing.xml", ""}) {
    SCOPED_TRACE(path);
    const Result r = Run({path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nError : file not found.\n");
    EXPECT_EQ(r.err, "");
  }
}

// --- whole runs

TEST_F(Kestrin, SmallGalaxySceneIsWrittenByteForByte) {
  fs::copy_file(DataDir() / "galaxy-3x2.xml", Work() / "map.xml");
  // The expected scene needs "[System]", "galaxy" and three spellings of MAP to count without
  // regard to case, the quotes to be dropped and the text after ';' to be ignored. $30000 is
  // hexadecimal for 196608 = 65536 + 131072, one bit for each map block.
  Write("kestrin.ini", "[System]\n"
                       "galaxy = 3, 2    ; three columns, two rows\n"
                       "Box = MAP\n"
                       "Title = map\n"
                       "Gate = \"Map\"\n"
                       "Debug = $30000   ; both map blocks\n");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  // A sector outside the galaxy is reported and skipped, and the run still ends with 0. The text
  // is compared as a whole, so the number of warnings and their place before "Create output
  // file..." count too.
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
  // Box x is -36500 + (column - 1) * 75566, so column 3 gives 114632; row 2 lies at 54000 - 69000
  // = -15000. Titles are moved by 100 in x and by 2500 in y for odd columns, 3200 for even ones.
  // Gates lie 3600 from the box centre, and their number joins the sector and its neighbour:
  // 01010201 leads from column 1, row 1 to column 2, row 1. The P number runs on through all three
  // blocks. In the Sect map, A is 8 + 2, east and south.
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
  // A new file normally gets 0666 less the umask, which is 0644 under a umask of 022. A temporary
  // file made by mkstemp starts with 0600, so a scene renamed from one needs its mode set to pass.
  ASSERT_EQ(stat((Work() / "map.bod").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

// Without settings the galaxy has 24 columns and 20 rows, each place gets a box, and the title and
// gate blocks stay empty. The map path has no extension, so ".bod" is appended; cutting at the
// last "." of the whole path would give maps/galaxy.bod instead.
TEST_F(Kestrin, DefaultsDrawEveryBoxIntoTheMapPathWithBod) {
  // No settings file. A "." in a folder name is no extension.
  fs::create_directories(Work() / "maps" / "galaxy.v2");
  Write("maps/galaxy.v2/universe", kMap);
  const Result r = Run({"maps/galaxy.v2/universe"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("maps/galaxy.v2/universe"));
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = SplitCrlf(Scene("maps/galaxy.v2/universe.bod"));
  // The sum is the four lines of the head (1 + 3), the "// Box" line, 24 * 20 = 480 boxes and the
  // two headings of the empty blocks, 487 in all. It must hold before the fixed indexes up to 486
  // are used.
  ASSERT_EQ(lines.size(), 1u + 3u + 1u + 480u + 2u);
  EXPECT_EQ(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n",
            Head("maps/galaxy.v2/universe"));
  const std::string box(kBoxTail);
  EXPECT_EQ(lines[4], "// Box");
  EXPECT_EQ(lines[5], "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + box);
  // Column 3 of row 12 is box number 2 + 11 * 24 + 2.
  EXPECT_EQ(lines[5 + 266], "P 268; B  312; N 0312; { 0x2002; -17610; -21900;  7700; " + box);
  EXPECT_EQ(lines[484], "P 481; B 2420; N 2420; { 0x2002; 180735; -77100;  7700; " + box);
  EXPECT_EQ(lines[485], "// Titles");
  EXPECT_EQ(lines[486], "// Gates");
}

TEST_F(Kestrin, SettingsFileIsTheExecutablePathWithIni) {
  // The program lies in a folder with a "." in its name; the work folder's kestrin.ini is not
  // its settings file.
  fs::create_directory(Work() / "tools.d");
  fs::copy_file(Work() / ExeName(), Work() / "tools.d" / ExeName());
  Write("tools.d/kestrin.ini", kOneSectorIni);
  // Both decoys hold a value that ends a run with exit code 1, so reading either one cannot go
  // unnoticed. tools.ini is the name that results from cutting "tools.d/kestrin" at the "." of the
  // folder.
  Write("kestrin.ini", "[system]\nGalaxy = 12\n");
  Write("tools.ini", "[system]\nGalaxy = 12\n");
  Write("map.xml", kMap);
  // The program is started from the work folder, so map.xml and the scene are still looked up
  // there and only the settings come from tools.d.
  const Result r = Run({"map.xml"}, {.exe = "tools.d/" + ExeName()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
}

TEST_F(Kestrin, ExistingSceneFileIsReplacedInFullByAShorterOne) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  // The old file is far longer than the new scene. Writing over it without truncating or replacing
  // it would leave a tail of x characters, which the comparison of the whole file would show.
  Write("map.bod", std::string(100000, 'x'));
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
}

TEST_F(Kestrin, BadDebugValueWarnsAndTheRunGoesOnWithItsLeadingDigits) {
  // The leading digits decide which blocks are drawn: "abc" has none and counts as 0, "65536x"
  // gives the Std map and "131072 x" the Sect map. The galaxy has one sector, so each block has
  // one row with one character.
  struct Case {
    const char *value;
    std::string blocks;
  } cases[] = {
      {"abc", ""},
      {"65536x", Crlf({"// Std map", R"(//01 = " ")", ""})},
      {"131072 x", Crlf({"// Sect map", R"(//01 = "0")", ""})},
  };
  Write("map.xml", kMap);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // The key is appended to the shared settings, so that text has to end with a line break and
    // inside the section that Debug belongs to.
    Write("kestrin.ini", std::string(kOneSectorIni) + "Debug = " + c.value + "\n");
    // The warning shows the value without its spaces, so "131072 x" is expected as "131072x".
    std::string cleaned = c.value;
    std::erase(cleaned, ' ');
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n" + DebugWarning() + " " + cleaned +
                         "\n"
                         "Parse file. Please wait...\n"
                         "Create output file...\n"
                         "Done.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml", c.blocks));
  }
}

// --- fatal errors

TEST_F(Kestrin, FatalErrorStopsTheRunWithExitOneAndLeavesTheSceneFile) {
  // Rows 01 to 06 are complete, with 24 digits for the 24 default columns. Reading therefore gets
  // as far as row 07, whose missing value is shown as "".
  const std::string stdMapRows = "[Std]\n"
                                 "01 = 000000000000000000000000\n"
                                 "02 = 000000000000000000000000\n"
                                 "03 = 000000000000000000000000\n"
                                 "04 = 000000000000000000000000\n"
                                 "05 = 000000000000000000000000\n"
                                 "06 = 000000000000000000000000\n";
  // An empty map stands for the valid shared one and marks a settings error. The "reading order"
  // case lists GateL before SizeY but expects SizeY: the program's own order of reading decides,
  // not the order in the file. Sector numbers in messages are one-based, so x 24 is shown as 25,
  // and a missing coordinate counts as -1 and is shown as 0.
  struct Case {
    const char *name;
    std::string ini;
    std::string map;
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
      {"root without xmlns", "", "<universe>" + Sector("0") + "</universe>", "bad XML file!"},
      {"sector beyond the last column", "", Map(Sector("24")),
       "bad sector coordinates! (sector = 25,1)"},
      {"sector without x", "",
       R"(<universe xmlns="XUNIVERS.xsd"><o t="1" y="3" a="" b="" c="" d="" e=""/></universe>)",
       "bad sector coordinates! (sector = 0,4)"},
      {"gate with an unknown code", "", Map(SectorAt("1", "2", "", Gate("5"))),
       "bad gate type! (sector = 2,3)"},
      {"gate under an element with six attributes", "",
       R"(<universe xmlns="XUNIVERS.xsd"><o t="1" x="1" y="2" a="" b="" c=""><g t="18" s="0" a="" b="" c="" d="" e=""/></o></universe>)",
       "bad sector coordinates! (sector = 0,0)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("kestrin.ini", c.ini);
    Write("map.xml", c.map.empty() ? std::string(kMap) : c.map);
    Write("map.bod", kOldScene);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    // The settings are read after the "Loading file" line and before the "Parse file" line, so an
    // error in them leaves the second line out.
    const std::string parse = c.map.empty() ? "" : "Parse file. Please wait...\n";
    EXPECT_EQ(r.out,
              "Loading file map.xml. Please wait...\n" + parse + "\nError : " + c.message + "\n");
    EXPECT_EQ(r.err, "");
    // A run that fails must not have touched the old scene, so the output may be opened or
    // replaced only after the settings and the map have been accepted.
    EXPECT_EQ(Read("map.bod"), kOldScene);
  }
}

// --- the unhandled-error report

TEST_F(Kestrin, RunTimeErrorEndsWithTheReportAndExitOne) {
  // Unlike the fatal errors above, these put nothing more on standard output: it just ends after
  // the last progress line, and the report goes to standard error.
  const std::string loading = "Loading file map.xml. Please wait...\n";
  const std::string parse = loading + "Parse file. Please wait...\n";
  // "1,5" fails because the decimal sign is a point. In the second case the comment is cut off
  // first, which leaves an empty text, and that is an error too, not a zero. The column 2147483647
  // is the largest 32-bit signed integer, so adding one for the one-based number overflows.
  struct Case {
    const char *name;
    std::string ini;
    std::string map;
    std::string out;
    std::string err;
  } cases[] = {
      {"rotation with a decimal comma", "[system]\nTtlRotate = 1,5\n", std::string(kMap), loading,
       Report("EConvertError", "'1,5' is not a valid floating point value.", Stage::Settings)},
      {"empty rotation", "[system]\nTtlRotate = ; none\n", std::string(kMap), loading,
       Report("EConvertError", "'' is not a valid floating point value.", Stage::Settings)},
      {"column that overflows", "", Map(Sector("2147483647")), parse,
       Report("EIntOverflow", "Integer overflow.", Stage::Map)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text still creates the file. It clears the settings of the case before and keeps
    // the listing below the same for each case.
    Write("kestrin.ini", c.ini);
    Write("map.xml", c.map);
    Write("map.bod", kOldScene);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
  }
}

TEST_F(Kestrin, MalformedMapIsReportedWithLineAndColumn) {
  const std::string loading = "Loading file map.xml. Please wait...\n";
  // Positions are one-based. In the first case column 10 is the "b" of the wrong end tag. In the
  // second the value of x runs on to the quote after "y=" in column 19, so the parser stumbles
  // over the 0 in column 20. The binary text needs its length of 6 given, because a plain literal
  // would end at its first zero byte.
  struct Case {
    const char *name;
    std::string map;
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
    // The XML is read before the "Parse file" line is printed, so a malformed map ends the output
    // after the first line, while a bad sector or gate comes after the second.
    EXPECT_EQ(r.out, loading);
    EXPECT_EQ(r.err, Report("EXmlError", c.message, Stage::Map));
    EXPECT_FALSE(fs::exists(Work() / "map.bod"));
  }
}

TEST_F(Kestrin, UnreadableMapIsReportedAsOpenError) {
  // Root can read a file whatever its mode is, so the open would succeed and there would be no
  // error to look at.
  if (geteuid() == 0)
    GTEST_SKIP() << "file permissions do not stop root from reading";
  Write("map.xml", kMap);
  // The file exists but has no permission bits. The check for a missing file therefore passes, and
  // the failure comes only when the file is opened, as a report and not as "file not found".
  fs::permissions(Work() / "map.xml", fs::perms::none);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n");
  EXPECT_EQ(r.err, Report("EFOpenError",
                          "Cannot open file \"" + Shown(Work() / "map.xml") + "\". " +
                              Reason("Permission denied", "Access denied") + ".",
                          Stage::Map));
}

// One stack frame per level would need far more than a usual stack at this depth, so parsing,
// walking and freeing the tree must all work without recursion by depth.
TEST_F(Kestrin, MillionLevelsDeepMapRunsToTheEnd) {
  // The east gate of column 1 holds the deep chain; the sector after it still counts.
  constexpr int depth = 1000000;
  std::string deep;
  // Each level takes 7 bytes, 3 for the start tag and 4 for the end tag, so the text is built in a
  // single allocation of 7,000,000 bytes.
  deep.reserve(7 * depth);
  for (int i = 0; i < depth; ++i)
    deep += "<a>";
  for (int i = 0; i < depth; ++i)
    deep += "</a>";
  Write("map.xml", Map(Sector("0", "", Gate("3", deep)) + Sector("1")));
  // Two columns keep the east gate of column 1 off the galaxy's edge, where it would not be drawn.
  // The step is 226700 / 2 = 113350, which puts the second box at -36500 + 113350 = 76850.
  Write("kestrin.ini", "[system]\nGalaxy = 2, 1\nGate = Map\n");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(r.err, "");
  const std::string box(kBoxTail);
  EXPECT_EQ(Scene("map.bod"),
            Head("map.xml") +
                Crlf({"// Box", "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + box,
                      "P   3; B  201; N 0201; { 0x2002;  76850;  54000;  7700; " + box, "// Titles",
                      "// Gates",
                      "P   4; B  1010201; N 01010201; { 0x2002; -32900;  54000;  "
                      "7400; 0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R"}));
}

// --- rules that only the Windows program has

class KestrinOnWindows : public Kestrin {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base SetUp does not run and the test body is left out.
    // GoogleTest still calls TearDown afterwards, so a TearDown in the base class has to cope with
    // a fixture that was not set up.
    if (!OnWindows())
      GTEST_SKIP() << "a rule of kestrin.exe";
    Kestrin::SetUp();
  }
};

TEST_F(KestrinOnWindows, SettingsBesideTheExeAreFoundWhenStartedFromAnotherFolder) {
  // Started by its Windows path from the work folder, whose own kestrin.ini is not read.
  const fs::path tools = Work() / "Game Tools";
  fs::create_directory(tools);
  fs::copy_file(Work() / ExeName(), tools / ExeName());
  Write("Game Tools/kestrin.ini", kOneSectorIni);
  Write("kestrin.ini", "[system]\nGalaxy = 12\n");
  Write("map.xml", kMap);
  const RunOptions byWindowsPath{.exe = Shown(tools / ExeName())};
  const Result r = Run({"map.xml"}, byWindowsPath);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  // Even when started by a full Windows path, the usage line shows only the file name. The banner
  // and notice come before it, hence the comparison of the end alone.
  EXPECT_TRUE(
      Run({}, byWindowsPath).out.ends_with("  Use :   kestrin.exe <universe_xmap.xml>\n\n"));
}

TEST_F(KestrinOnWindows, MapPathWithDriveLetterAndBackslashesGetsTheSceneBesideIt) {
  const std::string work = Shown(Work());
  // Only a last extension inside the file name is replaced: "map.v1.xml" becomes "map.v1.bod", and
  // "universe" gets ".bod" appended although its folder has a "." in its name.
  struct Case {
    std::string map;   // as typed
    fs::path folder;   // of the map and the scene, inside the work folder
    std::string scene; // file name
  } cases[] = {
      {work + "\\maps\\galaxy.v2\\universe", "maps/galaxy.v2", "universe.bod"},
      {work + "\\maps\\galaxy.v2\\map.xml", "maps/galaxy.v2", "map.bod"},
      {"maps\\galaxy.v2\\map.v1.xml", "maps/galaxy.v2", "map.v1.bod"},
      {"Z:map.xml", ".", "map.bod"}, // the current folder of drive Z:
  };
  Write("kestrin.ini", kOneSectorIni);
  fs::create_directories(Work() / "maps" / "galaxy.v2");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.map);
    const fs::path folder = Work() / c.folder;
    // A colon ends the folder part as well as a backslash does, so "Z:map.xml" gives "map.xml".
    const std::string mapName = c.map.substr(c.map.find_last_of("\\:") + 1);
    WriteFile(folder / mapName, kMap);
    const Result r = Run({c.map});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Loading file " + c.map + ". Please wait...\n" +
                         "Parse file. Please wait...\n"
                         "Create output file...\n"
                         "Done.\n");
    EXPECT_EQ(r.err, "");
    // The head of the scene repeats the map path as it was typed, so the expected text is built
    // from c.map and not from the bare file name.
    EXPECT_EQ(MaskStamp(ReadFile(folder / c.scene)), OneSectorScene(c.map));
    std::set<std::string> names, expected{mapName, c.scene};
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    // For the drive case the folder is the work folder itself, which also holds the program, its
    // settings and the maps folder.
    if (c.folder == ".")
      expected.insert({ExeName(), "kestrin.ini", "maps"});
    EXPECT_EQ(names, expected) << "no temporary file stays";
    // Three cases share one folder, so both files are removed to let the next comparison of its
    // names start from an empty folder.
    fs::remove(folder / mapName);
    fs::remove(folder / c.scene);
  }
}

TEST_F(KestrinOnWindows, ReadOnlySceneFileIsReportedAndLeftAsItWas) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  // Wine shows a file without write permission as read-only.
  fs::permissions(Work() / "map.bod",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  // The failure comes when the output is created, so "Create output file..." is already printed
  // and "Done." is missing.
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n"
                   "Parse file. Please wait...\n"
                   "Create output file...\n");
  EXPECT_EQ(r.err,
            Report("EFCreateError",
                   "Cannot create file \"" + Shown(Work() / "map.bod") + "\". Access denied.",
                   Stage::Writer));
  // On POSIX a rename can replace a read-only file, since only the folder's permissions matter.
  // The program must refuse all the same, keep the old bytes and leave no temporary file, which
  // the listing below checks.
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

// Under Wine's C.UTF-8 the ANSI code page is 1252 and the OEM one 437: "é" is E9 in the one
// and 82 in the other; the files on disk carry UTF-8 names.
TEST_F(KestrinOnWindows, TextsAreInTheAnsiCodePage) {
  Write("kestrin.ini", kOneSectorIni);
  Write("\u00E9t\u00E9.xml", kMap);
  const Result r = Run({"\u00E9t\u00E9.xml"});
  EXPECT_EQ(r.exitCode, 0);
  // The name goes in as UTF-8 and comes back on the console and in the scene as one byte per
  // letter, E9. A hex escape takes in all hex digits that follow, so it ends here only because "t"
  // and "." are none; a letter from a to f would become part of it.
  EXPECT_EQ(r.out, DoneConsole("\xE9t\xE9.xml"));
  EXPECT_EQ(Scene("\u00E9t\u00E9.bod"), OneSectorScene("\xE9t\xE9.xml"));
}

TEST_F(KestrinOnWindows, ReportIsInTheOemCodePageAndTheConsoleInTheAnsiOne) {
  // One run covers both streams. The bad Debug value only warns, on standard output, and reading
  // goes on to TtlRotate, whose error ends the run with a report on standard error. The same
  // letter must come out as E9 in the first and as 82 in the second.
  Write("kestrin.ini", "[system]\nDebug = \xE9t\xE9\nTtlRotate = 1\xE9\n");
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n" + DebugWarning() + " \xE9t\xE9\n");
  EXPECT_EQ(r.err, Report("EConvertError", "'1\x82' is not a valid floating point value.",
                          Stage::Settings));
}

// --- a real map

// Every element of the shared map stands on its own line, indented by one tab per level below
// the root, so a gate element is a self-closing line indented by two tabs.
std::string AttributeValue(std::string_view line, std::string_view name) {
  // The space in front and the =" behind make the whole name match, so "t" is not found at the end
  // of a longer attribute name.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos)
    return "<none>";
  const std::size_t from = at + key.size();
  return std::string(line.substr(from, line.find('"', from) - from));
}

// The root gets its xmlns, and gates with codes other than 0 to 4 are left out.
std::string AcceptableMap(const std::string &text, int &droppedGates) {
  std::istringstream in(text);
  std::string out, line;
  droppedGates = 0;
  while (std::getline(in, line)) {
    // Exactly two tabs match, as the third character must be "<". The line must also end right
    // after "/>", so a text with CR LF line ends would have no gate recognised.
    const bool gate =
        line.starts_with("\t\t<o ") && line.ends_with("/>") && AttributeValue(line, "t") == "18";
    const std::string code = AttributeValue(line, "s");
    if (gate && !(code.size() == 1 && code[0] >= '0' && code[0] <= '4')) {
      ++droppedGates;
      continue;
    }
    // Only a line that is exactly the bare root tag is changed; a root that already has attributes
    // passes through as it is.
    out += line == "<universe>" ? R"(<universe xmlns="XUNIVERS.xsd">)" : line;
    out += '\n';
  }
  return out;
}

// The game's map in the shared data beside the repository.
fs::path SharedMap() {
  // The variable names the folder, not the file. If it is set but empty it is not null, so the map
  // is then looked for in the current folder.
  const char *sharedData = std::getenv("KESTRIN_SHARED_DATA");
  return fs::path(sharedData ? sharedData : DataDir() / "../../../../shared/data") /
         "universe-299.xml";
}

TEST_F(Kestrin, RealMapOfTwoHundredNinetyNineSectors) {
  const fs::path shared = SharedMap();
  if (!fs::exists(shared))
    GTEST_SKIP() << shared << " is not there";
  int dropped = 0;
  Write("universe.xml", AcceptableMap(ReadFile(shared), dropped));
  // The numbers below belong to one particular map. If the file in the shared folder changes, the
  // test stops here instead of failing in many places.
  ASSERT_EQ(dropped, 260); // 56 + 56 + 54 + 47 + 47 gates with the codes 5, 6, 25, 7 and 8
  Write("kestrin.ini", "[system]\nBox = MAP\nTitle = MAP\nGate = MAP\nDebug = 196608\n");
  const Result r = Run({"universe.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("universe.xml"));
  EXPECT_EQ(r.err, "");

  const std::vector<std::string> lines = SplitCrlf(Scene("universe.bod"));
  // A text that is not there gives lines.size(), one past the last index, so a result has to be
  // checked before it is used as an index.
  const auto at = [&](std::string_view text) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
  };
  const auto box = at("// Box"), titles = at("// Titles"), gates = at("// Gates"),
             stdMap = at("// Std map"), sectMap = at("// Sect map");
  ASSERT_EQ(box, 4u);
  // 299 sectors at 299 different places; 400 gates with codes 0 to 3, none on the edge.
  EXPECT_EQ(titles - box - 1, 299u);
  EXPECT_EQ(gates - titles - 1, 299u);
  EXPECT_EQ(stdMap - gates - 1, 400u);
  // A map block takes 22 lines: its heading, 20 rows and an empty line. Both sizes are asserted
  // because the loops and iterators below rely on them.
  ASSERT_EQ(sectMap, stdMap + 22);
  ASSERT_EQ(lines.size(), sectMap + 22);
  for (int row = 1; row <= 20; ++row)
    EXPECT_EQ(lines[stdMap + row], "//" + std::string(row < 10 ? "0" : "") + std::to_string(row) +
                                       R"( = "                        ")");
  EXPECT_EQ(lines[stdMap + 21], "");

  // One digit per present sector: 1 north, 2 south, 4 west, 8 east.
  const std::vector<std::string> sectRows(lines.begin() + sectMap + 1, lines.end());
  EXPECT_EQ(sectRows, (std::vector<std::string>{
                          R"(//01 = "00CECEE 00 00    20     ")",
                          R"(//02 = "28C3013000000000 D8602  ")",
                          R"(//03 = "B6E7020400 0000006 9E5  ")",
                          R"(//04 = "9F8963B2400 0  003  3   ")",
                          R"(//05 = "210233BDC26842 9CE 01   ")",
                          R"(//06 = "10711330 994030 01C40   ")",
                          R"(//07 = "0AF609700 02012 20  A42 ")",
                          R"(//08 = "AD5B6EDE64ABC43A5   BC5 ")",
                          R"(//09 = "94C7B1 3941508D7 0 01   ")",
                          R"(//10 = "00831843A086   9ECC4840 ")",
                          R"(//11 = "A203028FC7 3 0 03   2   ")",
                          R"(//12 = "3709CD43 B 50       32  ")",
                          R"(//13 = "3342  0963       08E51  ")",
                          R"(//14 = "19C3    B7  2      1    ")",
                          R"(//15 = " 8E520  F58E  0    0    ")",
                          R"(//16 = " 0BE5   020   0         ")",
                          R"(//17 = "8EFD    BFF5 008  4     ")",
                          R"(//18 = "2 12   AD532  0  00     ")",
                          R"(//19 = "194B40 94011     0000   ")",
                          R"(//20 = " 001   00 0       0    0")",
                          "",
                      }));

  // Column 2, row 4 (x 1, y 3) is the 56th present sector in row order and has all four gates;
  // column 19, row 2 the 31st, with an east gate and a Xenon gate; column 24, row 20 the last.
  const std::string boxTail(kBoxTail), titleTail(kTitleTail);
  // Box numbers start at 2 and title numbers at 301, so the n-th present sector has box n + 1 and
  // title n + 300: the 56th gives 57 and 356. Column 19, row 2 has the digit 8 and a single gate
  // line, so its Xenon gate shows in neither. Runs that end with a heading also check that the
  // block stops there.
  const std::vector<std::vector<std::string>> runs = {
      {"P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + boxTail},
      {"P  32; B 1902; N 1902; { 0x2002; 133510;  47100;  7700; " + boxTail},
      {"P  57; B  204; N 0204; { 0x2002; -27055;  33300;  7700; " + boxTail},
      {"P 300; B 2420; N 2420; { 0x2002; 180735; -77100;  7700; " + boxTail, "// Titles",
       "P 301; B 10101; N 10101; { 0x2002; -36400;  56500;  8900; " + titleTail},
      {"P 331; B 11902; N 11902; { 0x2002; 133610;  49600;  8900; " + titleTail},
      {"P 356; B 10204; N 10204; { 0x2002; -26955;  36500;  8900; " + titleTail},
      {"P 599; B 12420; N 12420; { 0x2002; 180835; -73900;  8900; " + titleTail, "// Gates"},
      {"P 626; B 19022002; N 19022002; { 0x2002; 137110;  47100;  7400; "
       "0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R"},
      {"P 654; B  2040104; N 02040104; { 0x2002; -30655;  33300;  7400; "
       "0.000000; 0.000000; 0.000000;  0.000000; -1; -1; } //L",
       "P 655; B  2040304; N 02040304; { 0x2002; -23455;  33300;  7400; "
       "0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R",
       "P 656; B  2040203; N 02040203; { 0x2002; -27055;  36900;  7400; "
       "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //U",
       "P 657; B  2040205; N 02040205; { 0x2002; -27055;  29700;  7400; "
       "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //D"},
  };
  for (const std::vector<std::string> &run : runs) {
    SCOPED_TRACE(run.front());
    const auto first = at(run.front());
    // If the first line is missing, first equals lines.size() and the sum is too large, which
    // stops the test before the iterators pass the end.
    ASSERT_LE(first + run.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + run.size()),
              run);
  }
  // 1 + 299 boxes + 299 titles + 400 gates = 999, so the numbering has no gap up to the last gate.
  EXPECT_EQ(lines[stdMap - 1].substr(0, 8), "P 999; B");
}

// The check on the game's map as it is (no namespace, gate codes that a run rejects: every one
// is an error, in one check) and mended as above (no error, no warning: the remaining gates
// pair up, many with sectors that are not grid neighbours).
TEST_F(Kestrin, CheckOfTheRealMapAsItIsAndMended) {
  const fs::path shared = SharedMap();
  if (!fs::exists(shared))
    GTEST_SKIP() << shared << " is not there";
  Write("kestrin.ini", "[system]\nBox = MAP\n");
  Write("universe.xml", ReadFile(shared));
  const Result asItIs = Run({"--check", "universe.xml"});
  EXPECT_EQ(asItIs.exitCode, 1);
  EXPECT_EQ(asItIs.err, "");
  std::istringstream lines(asItIs.out);
  std::string line, last;
  std::map<std::string, int> kinds;
  while (std::getline(lines, line)) {
    last = line;
    // Each message is sorted by its text, and one of another kind is kept as a key with its full
    // line, so a mismatch shows what it was. The summary has no colon and is not counted; it is
    // caught as the last line instead.
    if (line.find(": error: the gate code s=\"") != std::string::npos)
      ++kinds["gate code"];
    else if (line.find(": error: the root has no xmlns=") != std::string::npos)
      ++kinds["root"];
    else if (line.find(": ") != std::string::npos)
      ++kinds["other: " + line];
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"gate code", 260}, {"root", 1}}));
  // The 664 gates are the 404 accepted ones and the 260 with other codes. Those 260 and the root
  // make the 261 errors, which also turn the exit code to 1.
  EXPECT_EQ(last, "299 sectors, 664 gates, 330 two-way links, 261 errors, 0 warnings.");
  EXPECT_TRUE(asItIs.out.starts_with("universe.xml:2:1: error: the root has no xmlns="));

  int dropped = 0;
  Write("universe.xml", AcceptableMap(ReadFile(shared), dropped));
  const Result mended = Run({"--check", "universe.xml"});
  EXPECT_EQ(mended.exitCode, 0);
  EXPECT_EQ(mended.out, "299 sectors, 404 gates, 200 two-way links, 0 errors, 0 warnings.\n");
  EXPECT_EQ(mended.err, "");
  // A check alone writes no scene, so only the three input files are in the folder.
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "universe.xml"}));

  // During a run the same summary comes between the parse and the scene, which stays the same.
  const Result run = Run({"universe.xml"});
  const std::string scene = Read("universe.bod");
  Write("kestrin.ini", "[system]\nBox = MAP\nCheck = Yes\n");
  const Result checked = Run({"universe.xml"});
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_EQ(checked.out, "Loading file universe.xml. Please wait...\nParse file. Please wait...\n"
                         "299 sectors, 404 gates, 200 two-way links, 0 errors, 0 warnings.\n"
                         "Create output file...\nDone.\n");
  EXPECT_EQ(MaskStamp(Read("universe.bod")), MaskStamp(scene));
}

} // namespace
