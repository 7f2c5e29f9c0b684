// The settings check: each settings text gives its findings at the lines of its keys and no
// other.
#include "settings_check.h"

#include "finding_lines.h"
#include "findings.h"
#include "ini_file.h"
#include "settings.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

// Gives the findings of a settings text as one string, under the file name k.ini. With found =
// false the text stands for a settings file that does not exist, which is not the same as an empty
// one.
std::string Findings(const std::string &text, bool found = true) {
  return checks::Lines(ks::CheckSettings(ks::IniFile(text), "k.ini", found));
}

std::string StdRows(const std::string &section, int count) {
  std::string rows = "[" + section + "]\n";
  for (int row = 1; row <= count; ++row)
    rows += std::string(row < 10 ? "0" : "") + std::to_string(row) + " = \"" +
            std::string(24, ' ') + "\"\n";
  return rows;
}

TEST(CheckSettings, EachSettingsTextGivesItsFindingsOnTheirLines) {
  const struct Case {
    const char *name;
    // A line added to a text moves the line numbers expected below it. Findings quote a list as it
    // is read, without its blanks: "1, x, 3" appears as "1,x,3".
    std::string text;
    // A guess allows two typos: "Prevw" lacks two letters of "Preview", while "Gatexyz" has three
    // more than "Gate" and gets none. In the bad row, "AB9f" follows 20 blanks and fills columns
    // 21 to 24, so the lower-case f is reported at column 24.
    std::string findings;
  } cases[] = {
      {"every key at a good value",
       "[system]\nOutFile = u.bod\nDebug = $10000\nGalaxy = 24, 20\nSizeX = -36500, 190200\n"
       "Box = map\nTitle = Std\nGate = OFF\nGateL = 1, 2, 3\nTtlRotate = -1.5e-2\n"
       "StdMap = rows\nPreview = u.svg\nCheck = Yes\n" +
           StdRows("rows", 20),
       ""},
      {"keys that are no setting", "[system]\nPreveiw = u.svg\n  Galaxi = 2, 2\nColour = red\n",
       "k.ini:2:1: warning: \"Preveiw\" is no setting; did you mean \"Preview\"?\n"
       "k.ini:3:3: warning: \"Galaxi\" is no setting; did you mean \"Galaxy\"?\n"
       "k.ini:4:1: warning: \"Colour\" is no setting: it is not read\n"},
      {"a guess for two typos, none for three", "[system]\nPrevw = u.svg\nGatexyz = Map\n",
       "k.ini:2:1: warning: \"Prevw\" is no setting; did you mean \"Preview\"?\n"
       "k.ini:3:1: warning: \"Gatexyz\" is no setting: it is not read\n"},
      // The count of typos stops early only where no later letter can bring it down.
      {"two typos at the start", "[system]\nxyPreview = u.svg\n",
       "k.ini:2:1: warning: \"xyPreview\" is no setting; did you mean \"Preview\"?\n"},
      // Two letters changed leave four letters unshared, and still only two typos.
      {"two letters changed", "[system]\nPrXviYw = u.svg\n",
       "k.ini:2:1: warning: \"PrXviYw\" is no setting; did you mean \"Preview\"?\n"},
      {"mode words", "[system]\nBox = Maps\nTitle = on\nGate = \"All\" ; every gate\n",
       "k.ini:2:1: warning: Box = \"Maps\" is no selection word and reads as none: nothing is "
       "drawn; the words are All, Map, Std, On and Off\n"},
      {"a key twice, keys outside [system]",
       "Box = Map\n[System]\nGate = Map\n[other]\nTitle = All\n[SYSTEM]\ngate = All\n",
       "k.ini:1:1: warning: \"Box\" is a setting of [system], but it stands before any section, "
       "where it is not read\n"
       "k.ini:5:1: warning: \"Title\" is a setting of [system], but it stands in [other], where "
       "it is not read\n"
       "k.ini:7:1: warning: \"gate\" is given again; the first, on line 3, counts\n"},
      {"Std without a standard map", "[system]\nBox = Std\nTitle = Std\nGate = std\nStdMap =\n",
       "k.ini:2:1: warning: Box = \"Std\" draws no box, and a sector without its box gets no "
       "title and no gate: only All and Map draw boxes\n"
       "k.ini:3:1: warning: Title = Std draws from the standard map, but StdMap names none: "
       "nothing is drawn\n"
       "k.ini:4:1: warning: Gate = Std draws from the standard map, but StdMap names none: "
       "nothing is drawn\n"},
      {"values that stop a run",
       "[system]\nGalaxy = 12\nGateD = 1, x, 3\nTtlRotate = 0,02\nDebug = abc\n",
       "k.ini:2:1: error: Galaxy = \"12\" needs 2 whole numbers: a run stops with \"Error in "
       "param\"\n"
       "k.ini:3:1: error: GateD = \"1,x,3\" needs 3 whole numbers: a run stops with \"Error in "
       "param\"\n"
       "k.ini:4:1: error: TtlRotate = \"0,02\" is no decimal number with a \".\": a run stops "
       "with EConvertError\n"
       "k.ini:5:1: warning: Debug = \"abc\" is no number\n"},
      {"a standard map row twice", "[system]\nStdMap = rows\n" + StdRows("rows", 20) + "05 = x\n",
       "k.ini:24:1: warning: \"05\" is given again; the first, on line 8, counts\n"},
      {"a standard map row too short or with a bad character",
       "[system]\nStdMap = rows\n[rows]\n01 = \"  x\"\n02 = \"" + std::string(20, ' ') + "AB9f\"\n",
       "k.ini:2:1: error: rows 03, 04, 05, 06, 07, 08, 09, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
       "20 of [rows] are missing: a run stops; give all 20 rows, 01 to 20\n"
       "k.ini:4:1: error: row 01 has 3 characters, not 24: a run stops; quote a row that starts "
       "or ends with a blank\n"
       "k.ini:5:1: error: row 02, column 24 holds \"f\", neither a blank nor an upper-case hex "
       "digit 0-F: a run stops\n"},
      {"words that draw no box; On, Off and empty draw no title or gate, as the defaults do",
       "[system]\nBox = On\nTitle = Off\nGate =\n[other]\nBox = Off\n[system]\nBox = \"\"\n",
       "k.ini:2:1: warning: Box = \"On\" draws no box, and a sector without its box gets no title "
       "and no gate: only All and Map draw boxes\n"
       "k.ini:6:1: warning: \"Box\" is a setting of [system], but it stands in [other], where it "
       "is not read\n"
       "k.ini:8:1: warning: \"Box\" is given again; the first, on line 2, counts\n"},
      {"lines without \"=\", a key twice where nothing is read",
       "[system]\nBox: Map\n  Title Map\n[other]\nColour = red\nColour = blue\n",
       "k.ini:2:1: warning: this line has no \"=\", so it is not read: write it as key = value\n"
       "k.ini:3:3: warning: this line has no \"=\", so it is not read: write it as key = value\n"
       "k.ini:6:1: warning: \"Colour\" is given again in a section that is not read\n"},
      {"Yes and No keys", "[system]\nCheck = true\nGameMaps = 1\n[x]\n[system]\nCheck = on\n",
       "k.ini:2:1: warning: Check = \"true\" is neither Yes nor No: it reads as No\n"
       "k.ini:3:1: warning: GameMaps = \"1\" is neither Yes nor No: it reads as No\n"
       "k.ini:6:1: warning: \"Check\" is given again; the first, on line 2, counts\n"},
      {"paths with blanks outside quotes",
       "[system]\nOutFile = C:\\Program Files (x86)\\X3\\00749.bod ; the scene\n"
       "Preview = \"C:\\My Maps\\u.svg\"\n",
       "k.ini:2:1: warning: OutFile has blanks outside double quotes, and a run drops them: it "
       "reads \"C:\\ProgramFiles(x86)\\X3\\00749.bod\"; put the path in double quotes to keep "
       "them\n"},
      {"ends written high to low", "[system]\nSizeX = 100, -100\nSizeY = -5, 5\nSizeZ = 9, 1\n",
       "k.ini:2:1: warning: SizeX = \"100,-100\" is written high to low: the first number is the "
       "west end, the second the east one\n"
       "k.ini:4:1: warning: SizeZ = \"9,1\" is written high to low: the first number is the "
       "lowest end, the second the highest one\n"},
      {"empty Title and Gate, as the shipped settings have Gate", "[system]\nTitle =\nGate =\n",
       ""},
      {"a standard map section named in another letter case",
       "[system]\nStdMap = ROWS\n" + StdRows("Rows", 20) + "05 = x\n",
       "k.ini:24:1: warning: \"05\" is given again; the first, on line 8, counts\n"},
      {"a standard map section that is not there", "[system]\nStdMap = nowhere\n",
       "k.ini:2:1: error: StdMap names [nowhere], which the file does not hold: a run stops\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Findings(c.text), c.findings);
  }
}

// The settings that the packages carry give no finding.
TEST(CheckSettings, TheExampleSettingsGiveNoFinding) {
  const std::string text = settings_text::ExampleSettings();
  // An empty text gives no finding either, so the next check would pass without testing anything.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(Findings(text), "");
  // and so with the standard map that they hold, as their comments say to use it
  std::string withStdMap = text;
  // The three changes belong together: Title or Gate = Std gives a warning while StdMap names no
  // section. The line breaks on both sides tie each match to a whole line, so a longer line that
  // holds the same words is not changed.
  for (const auto &[from, to] : {std::pair("\nStdMap =\n", "\nStdMap = stdmap\n"),
                                 std::pair("\nTitle = On\n", "\nTitle = Std\n"),
                                 std::pair("\nGate =\n", "\nGate = Std\n")}) {
    const std::size_t at = withStdMap.find(from);
    // Stops the test when the example no longer holds the line; replace at npos would throw
    // std::out_of_range.
    ASSERT_NE(at, std::string::npos) << from;
    withStdMap.replace(at, std::string_view(from).size(), to);
  }
  EXPECT_EQ(Findings(withStdMap), "");
}

// A list key with a number too few stops a run, and the check says how many it needs; with all
// its numbers it is no finding.
TEST(CheckSettings, EachListKeyNeedsItsCountOfNumbers) {
  // The keys and their counts come from the table itself, so a list key added there is tested
  // without a change here.
  for (const ks::TSettingKey &key : ks::SettingKeys) {
    if (key.Numbers == 0)
      continue;
    SCOPED_TRACE(std::string(key.Name));
    // Builds one number fewer than the key needs: for a count of 3 the loop runs once and gives
    // "1,1", for 2 it does not run and leaves "1". This relies on counts of 2 or more, since "1"
    // would be complete for a count of 1.
    std::string numbers = "1";
    for (int i = 1; i < key.Numbers - 1; ++i)
      numbers += ",1";
    const std::string name(key.Name);
    EXPECT_EQ(Findings("[system]\n" + name + " = " + numbers + "\n"),
              "k.ini:2:1: error: " + name + " = \"" + numbers + "\" needs " +
                  std::to_string(key.Numbers) +
                  " whole numbers: a run stops with \"Error in param\"\n");
    // One more number completes the list. As all are equal, no pair of ends is written high to
    // low, which would give a warning.
    EXPECT_EQ(Findings("[system]\n" + name + " = " + numbers + ",1\n"), "");
  }
}

TEST(CheckSettings, NoSettingsFileIsANote) {
  EXPECT_EQ(Findings("", false),
            "k.ini:1:1: note: there is no settings file: the defaults are used\n");
  // A file that is there but empty gets no note.
  EXPECT_EQ(Findings(""), "");
}

// The pair holds columns, then rows. Numbers out of range are moved to the nearest limit, so "30,
// 0" gives 24 and 1, and "$10" is hexadecimal and gives 16. A bad TtlRotate beside it does not
// matter. "12" lacks its second number, so the default of 24 and 20 is taken, as for an empty
// text.
TEST(CheckSettings, GalaxyIsReadAsARunReadsIt) {
  const std::pair<std::string, std::pair<int, int>> cases[] = {
      {"", {24, 20}},
      {"[system]\nGalaxy = 30, 0\n", {24, 1}},
      {"[system]\nGalaxy = $10, 5\nTtlRotate = x\n", {16, 5}},
      {"[system]\nGalaxy = 12\n", {24, 20}},
  };
  for (const auto &[text, galaxy] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ks::CheckedGalaxy(ks::IniFile(text)), galaxy);
  }
}

} // namespace
