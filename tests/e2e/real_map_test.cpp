// The game's real map of 299 sectors, which lies outside the repository: a run with every
// block drawn, and the check of the map as it is and mended.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Every element of the real map stands on its own line, indented by one tab per level below
// the root, so a gate element is a self-closing line indented by two tabs.
std::string AttributeValue(std::string_view line, std::string_view name) {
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
    const bool gate =
        line.starts_with("\t\t<o ") && line.ends_with("/>") && AttributeValue(line, "t") == "18";
    const std::string code = AttributeValue(line, "s");
    if (gate && !(code.size() == 1 && code[0] >= '0' && code[0] <= '4')) {
      ++droppedGates;
      continue;
    }
    out += line == "<universe>" ? R"(<universe xmlns="XUNIVERS.xsd">)" : line;
    out += '\n';
  }
  return out;
}

// The game's map in the folder that KESTRIN_REAL_MAPS names; empty when it names none.
fs::path RealMapPath() {
  const char *folder = std::getenv("KESTRIN_REAL_MAPS");
  return folder && *folder ? fs::path(folder) / "universe-299.xml" : fs::path();
}

class RealMap : public Kestrin {
protected:
  void SetUp() override {
    Kestrin::SetUp();
    if (RealMapPath().empty())
      GTEST_SKIP() << "to run the cases on the game's real map, set KESTRIN_REAL_MAPS to the "
                      "folder that holds universe-299.xml and configure the build again";
    ASSERT_TRUE(fs::exists(RealMapPath())) << "KESTRIN_REAL_MAPS names no " << RealMapPath();
  }
};

TEST_F(RealMap, SceneOfTwoHundredNinetyNineSectors) {
  const fs::path shared = RealMapPath();
  int dropped = 0;
  Write("universe.xml", AcceptableMap(ReadFile(shared), dropped));
  ASSERT_EQ(dropped, 260); // 56 + 56 + 54 + 47 + 47 gates with the codes 5, 6, 25, 7 and 8
  Write("kestrin.ini", "[system]\nBox = MAP\nTitle = MAP\nGate = MAP\nDebug = 196608\n");
  const Result r = Run({"universe.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("universe.xml"));
  EXPECT_EQ(r.err, "");

  const std::vector<std::string> lines = SplitCrlf(Scene("universe.bod"));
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
    ASSERT_LE(first + run.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + run.size()),
              run);
  }
  EXPECT_EQ(lines[stdMap - 1].substr(0, 8), "P 999; B");
}

// The check on the game's map as it is (no namespace, gate codes that a run rejects: every one
// is an error, in one check) and mended as above (no error, no warning: the remaining gates
// pair up, many with sectors that are not grid neighbours).
TEST_F(RealMap, CheckAsItIsAndMended) {
  const fs::path shared = RealMapPath();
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
    if (line.find(": error: the gate code s=\"") != std::string::npos)
      ++kinds["gate code"];
    else if (line.find(": error: the root has no xmlns=") != std::string::npos)
      ++kinds["root"];
    else if (line.find(": ") != std::string::npos)
      ++kinds["other: " + line];
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"gate code", 260}, {"root", 1}}));
  EXPECT_EQ(last, "299 sectors, 664 gates, 330 two-way links, 261 errors, 0 warnings.");
  EXPECT_TRUE(asItIs.out.starts_with("universe.xml:2:1: error: the root has no xmlns="));

  int dropped = 0;
  Write("universe.xml", AcceptableMap(ReadFile(shared), dropped));
  const Result mended = Run({"--check", "universe.xml"});
  EXPECT_EQ(mended.exitCode, 0);
  EXPECT_EQ(mended.out, "299 sectors, 404 gates, 200 two-way links, 0 errors, 0 warnings.\n");
  EXPECT_EQ(mended.err, "");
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
