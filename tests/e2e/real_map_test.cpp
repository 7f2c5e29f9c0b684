// The real maps of the game and its mods, which lie outside the repository: the game's map of
// 299 sectors in a run with every block drawn, every map read as the game writes it, and the
// check of each as it is and mended.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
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

// The value of an attribute in a start tag; none when the tag has no such attribute.
std::optional<std::string> TagValue(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos)
    return std::nullopt;
  const std::size_t from = at + key.size();
  return std::string(tag.substr(from, tag.find('"', from) - from));
}

// The map as a modder would mend it by hand for a run without GameMaps: the root gets its
// xmlns, and each gate whose code is not one of 0 to 4 and their names gets s = its gid where
// that is 0 to 3, else s = 4 (a gate with no marker).
std::string MendedByHand(const std::string &text, int &mendedGates) {
  static const std::set<std::string> codes = {
      "0",           "1",           "2",          "3",          "4",
      "SS_WG_NORTH", "SS_WG_SOUTH", "SS_WG_WEST", "SS_WG_EAST", "SS_WG_XENON"};
  std::string out;
  mendedGates = 0;
  std::size_t done = 0;
  for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open)) {
    const std::size_t close = text.find('>', open);
    std::string tag = text.substr(open, close + 1 - open);
    if (tag == "<universe>")
      tag = R"(<universe xmlns="XUNIVERS.xsd">)";
    const std::optional<std::string> s = TagValue(tag, "s");
    std::string code = s.value_or("");
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (TagValue(tag, "t") == "18" && !codes.contains(code)) {
      const std::string gid = TagValue(tag, "gid").value_or("");
      const std::string side = gid.size() == 1 && gid[0] >= '0' && gid[0] <= '3' ? gid : "4";
      if (s)
        tag.replace(tag.find(" s=\"") + 4, s->size(), side);
      else
        tag.insert(tag.find(" t=\"18\""), " s=\"" + side + "\"");
      ++mendedGates;
    }
    out += text.substr(done, open - done) + tag;
    done = open = close + 1;
  }
  return out + text.substr(done);
}

// The folder that KESTRIN_REAL_MAPS names; empty when it names none.
fs::path RealMapsFolder() {
  const char *folder = std::getenv("KESTRIN_REAL_MAPS");
  return folder && *folder ? fs::path(folder) : fs::path();
}

// The game's own map in that folder.
fs::path RealMapPath() {
  return RealMapsFolder().empty() ? fs::path() : RealMapsFolder() / "universe-299.xml";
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
    else if (line.find(": note: GameMaps = Yes in the settings accepts 261 errors") !=
             std::string::npos)
      ++kinds["note"];
    else if (line.find(": ") != std::string::npos)
      ++kinds["other: " + line];
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"gate code", 260}, {"root", 1}, {"note", 1}}));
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

// Every map of the folder, read as the game writes it: the scene of a run with GameMaps = Yes
// is the scene of the map mended by hand and run without it, and the check finds no error.
// Without GameMaps every error of the map is one that GameMaps = Yes accepts, as the note says.
TEST_F(RealMap, EveryMapIsReadAsTheGameWritesIt) {
  // sectors, gates and two-way links; the warnings with GameMaps = Yes
  const std::map<std::string, std::pair<std::string, int>> summaries = {
      {"Calvitix-X3RenegadeFR-x3_universe.xml", {"119 sectors, 326 gates, 163 two-way links", 0}},
      // a gate to x 9, y 1, which the patch does not hold
      {"N8M4R3-de-X3FLPatch-x3_universe_patch.xml", {"2 sectors, 3 gates, 1 two-way link", 1}},
      {"garveen-x3tcmap-x3_universe_2.0.xml", {"17 sectors, 0 gates, 0 two-way links", 0}},
      {"garveen-x3tcmap-x3ap_universe.xml", {"239 sectors, 557 gates, 276 two-way links", 0}},
      {"garveen-x3tcmap-x3aprm_universe.xml", {"298 sectors, 726 gates, 362 two-way links", 0}},
      {"garveen-x3tcmap-x3tc_universe.xml", {"226 sectors, 519 gates, 257 two-way links", 0}},
      {"garveen-x3tcmap-x3tcrm_universe.xml", {"278 sectors, 674 gates, 336 two-way links", 0}},
      {"jamesjonesphoenix-X3Guilds-patch_newhome.xml", {"2 sectors, 3 gates, 1 two-way link", 0}},
      {"temetvince-x3ac-x3_universe.xml", {"186 sectors, 504 gates, 252 two-way links", 0}},
      {"universe-299.xml", {"299 sectors, 664 gates, 330 two-way links", 0}},
      {"vukivan-remap-dev-new_universe-26f6fad.xml",
       {"82 sectors, 152 gates, 76 two-way links", 0}},
      {"vukivan-remap-dev-new_universe-3b70d81.xml",
       {"255 sectors, 590 gates, 295 two-way links", 0}},
      {"vukivan-remap-dev-x3_universe-a46f7a0.xml",
       {"327 sectors, 819 gates, 409 two-way links", 0}},
  };
  const std::string selection = "[system]\nBox = Map\nTitle = Map\nGate = Map\n";
  std::size_t maps = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(RealMapsFolder())) {
    if (entry.path().extension() != ".xml")
      continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++maps;
    const auto summary = summaries.find(name);
    ASSERT_NE(summary, summaries.end()) << "a map that this test does not know";
    const std::string raw = ReadFile(entry.path());

    Write("kestrin.ini", selection + "GameMaps = Yes\n");
    Write("universe.xml", raw);
    const Result read = Run({"universe.xml"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, DoneConsole("universe.xml"));
    const std::string scene = Scene("universe.bod");
    const Result checked = Run({"--check", "universe.xml"});
    const std::string warnings = std::to_string(summary->second.second) +
                                 (summary->second.second == 1 ? " warning." : " warnings.");
    EXPECT_TRUE(checked.out.ends_with(summary->second.first + ", 0 errors, " + warnings + "\n"))
        << checked.out;
    EXPECT_EQ(checked.exitCode, 0);

    Write("kestrin.ini", selection);
    const Result plain = Run({"--check", "universe.xml"});
    EXPECT_EQ(plain.exitCode, 1);
    std::size_t errors = 0;
    for (std::size_t at = plain.out.find(": error: "); at != std::string::npos;
         at = plain.out.find(": error: ", at + 1))
      ++errors;
    EXPECT_NE(plain.out.find(": note: GameMaps = Yes in the settings accepts " +
                             std::to_string(errors) + (errors == 1 ? " error " : " errors ")),
              std::string::npos)
        << plain.out;
    EXPECT_TRUE(plain.out.ends_with(summary->second.first + ", " + std::to_string(errors) +
                                    (errors == 1 ? " error, " : " errors, ") + warnings + "\n"))
        << plain.out;

    int mended = 0;
    Write("universe.xml", MendedByHand(raw, mended));
    const Result byHand = Run({"universe.xml"});
    EXPECT_EQ(byHand.exitCode, 0);
    EXPECT_EQ(byHand.out, DoneConsole("universe.xml"));
    EXPECT_EQ(Scene("universe.bod"), scene) << mended << " gates mended";
  }
  EXPECT_EQ(maps, summaries.size());
}

} // namespace
