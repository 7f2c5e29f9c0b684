// The settings stage: every key, its default, cleaning and limits, and the standard map.
#include "settings.h"
#include "settings_text.h"

#include "errors.h"
#include "platform.h"
#include "text.h"
#include "thrown.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Only blanks at the ends are trimmed here, so "A LL" and "on;" give smNone. In a settings file "a
// LL ; comment" still selects smAll, because ReadSettings cleans the value before the word is
// matched. On and Off share one mode, smOnOff.
TEST(ParseMode, TrimsIgnoresCaseAndMatchesWholeWords) {
  struct Case {
    const char *text;
    ks::TSelectMode mode;
  } cases[] = {
      {"ALL", ks::smAll},     {"all", ks::smAll},   {" AlL\t", ks::smAll}, {"On", ks::smOnOff},
      {"off", ks::smOnOff},   {"std", ks::smStd},   {"Map", ks::smMap},    {"", ks::smNone},
      {"none", ks::smNone},   {"A LL", ks::smNone}, {"ALLX", ks::smNone},  {"on;", ks::smNone},
      {"\xE1ll", ks::smNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ks::ParseMode(c.text), c.mode);
  }
}

// Google Test builds a new fixture for each test, so out_ starts empty and holds just what that
// test's reads print. A test with several cases shares one stream among them.
class ReadSettingsTest : public testing::Test {
protected:
  // The first argument is the text of the settings, not a path. The map path matters because the
  // default OutFile is derived from it.
  ks::TConfig Read(const std::string &ini, const std::string &mapPath = "map.xml") {
    return ks::ReadSettings(ks::IniFile(ini), mapPath, console_);
  }
  std::ostringstream out_;
  // Members are built in the order of their declaration, so out_ has to stand above console_,
  // which is built from it.
  ks::Console console_{out_};
};

// Comparing one text with a line per key makes a failure show which key differs. The rotation is
// written so that it reads back exactly, so even a tiny difference shows. Preview is not part of
// this text and is checked by tests of its own.
void ExpectSettings(const ks::TSettings &actual, const ks::TSettings &expected) {
  EXPECT_EQ(settings_text::SettingsText(actual), settings_text::SettingsText(expected));
}

// Rows and columns count from 1. ASSERT_EQ leaves this helper at the first cell that is not zero,
// which avoids a failure for every further cell; the calling test goes on.
void ExpectBlankStdMap(const ks::TStdMapCells &cells) {
  for (int row = 1; row <= ks::MaxRows; ++row)
    for (int col = 1; col <= ks::MaxCols; ++col)
      ASSERT_EQ(cells(row, col), 0) << "row " << row << " col " << col;
}

// The example settings, which the packages carry, show every setting at the default that a run
// takes without it; GameMaps stands there as a comment.
TEST(SettingKeys, TheExampleSettingsShowEveryKeyAtItsDefault) {
  const std::string text = settings_text::ExampleSettings();
  const ks::IniFile example(text);
  std::size_t shown = 0;
  for (const ks::TSettingKey &key : ks::SettingKeys) {
    SCOPED_TRACE(std::string(key.Name));
    const ks::IniFile::Entry *entry = example.Find("system", key.Name);
    // These two keys must be absent as live entries, so a line that sets either of them in the
    // example fails the test.
    if (key.Name == "GameMaps" || key.Name == "Check") {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    // This has to be an ASSERT, since the next line reads through the pointer.
    ASSERT_NE(entry, nullptr);
    // Both sides are cleaned, so blanks, quotes or a trailing comment in the example do not count
    // as a difference.
    EXPECT_EQ(ks::CleanValue(entry->Value), ks::CleanValue(key.Default));
    ++shown;
  }
  // The two left out are GameMaps and Check. If one of them were dropped from SettingKeys, shown
  // would be one less than the size instead of two less, and this would fail.
  EXPECT_EQ(shown, std::size(ks::SettingKeys) - 2);
  // The example is read in binary mode, so this also needs the line to end in a bare line feed.
  EXPECT_NE(text.find("\n; GameMaps = Yes\n"), std::string::npos);
}

TEST_F(ReadSettingsTest, NoSettingsFileGivesTheBuiltInDefaults) {
  ks::TSettings expected;
  // This is the fixture's map path, map.xml, with its extension changed.
  expected.OutFile = "map.bod";
  expected.Debug = 0;
  expected.GalaxyCols = 24;
  expected.GalaxyRows = 20;
  expected.SizeX = {-36500, 190200};
  expected.SizeY = {-84000, 54000};
  expected.SizeZ = {-9000, 24400};
  expected.BoxMode = ks::smAll;
  expected.TitleMode = ks::smOnOff;
  expected.GateMode = ks::smNone;
  expected.TtlShiftX = {100, 0};
  expected.TtlShiftY = {3200, -700};
  expected.TtlShiftZ = {1200, 0};
  expected.TtlRotate = 0.02;
  expected.GateL = {-3600, 0, -300};
  expected.GateR = {3600, 0, -300};
  expected.GateU = {0, 3600, -300};
  expected.GateD = {0, -3600, -300};

  // An empty text, a Galaxy key in a section other than [system], and a [system] section without
  // keys must all give the same result.
  for (const char *ini : {"", "[other]\nGalaxy=1,1\n", "[system]\n"}) {
    SCOPED_TRACE(ini);
    const ks::TConfig config = Read(ini);
    ExpectSettings(config.Settings, expected);
    ExpectBlankStdMap(config.StdMapCells);
  }
  // The stream is not cleared between the three reads, so one check covers them all.
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ReadSettingsTest, EveryKeyIsReadCleanedAndLimitedSilently) {
  // The section and several keys are written in another case than in SettingKeys, to show that
  // names match whatever their case.
  const ks::TConfig config = Read("[SYSTEM]\n"
                                  "outfile = out dir/scene.bod ; where\n"
                                  "Debug = $30000\n"
                                  "galaxy = 30, 0\n"
                                  "SizeX = 5000, -5000\n"
                                  "SizeY = -3000000, 3000000\n"
                                  "SizeZ = 2000000, -2000000\n"
                                  "Box = a LL ; comment\n"
                                  "Title = Off\n"
                                  "TtlShiftX = -1000001, 1000001\n"
                                  "TtlShiftY = 7, -7\n"
                                  "TtlShiftZ = 0, 1\n"
                                  "TtlRotate = -1.5e-2\n"
                                  "Gate = \"std\"\n"
                                  "GateL = 1, 2, 3, 4\n"
                                  "GateR = -9999999, 0, 9999999\n"
                                  "GateU = $A, x0B, 0X0c\n"
                                  "GateD = -1,-2,-3\n");
  ks::TSettings expected;
  // The value is cut at the semicolon and then loses its blanks, also the one inside "out dir".
  expected.OutFile = "outdir/scene.bod";
  // A leading $ marks a hexadecimal number.
  expected.Debug = 0x30000;
  // Each number is limited by itself: 30 columns come down to 24, and 0 rows go up to 1.
  expected.GalaxyCols = 24;
  expected.GalaxyRows = 1;
  // The file has 5000, -5000, and both ends come out as 0. SizeZ below behaves differently: its
  // reversed pair stays reversed and is only brought to 1000000, -1000000.
  expected.SizeX = {0, 0};
  expected.SizeY = {-2000000, 2000000};
  expected.SizeZ = {1000000, -1000000};
  expected.BoxMode = ks::smAll;
  expected.TitleMode = ks::smOnOff;
  expected.GateMode = ks::smStd;
  expected.TtlShiftX = {-1000000, 1000000};
  expected.TtlShiftY = {7, -7};
  expected.TtlShiftZ = {0, 1};
  expected.TtlRotate = -0.015;
  // The file gives four numbers; the fourth is ignored and is no error.
  expected.GateL = {1, 2, 3};
  expected.GateR = {-1000000, 0, 1000000};
  // The three hexadecimal forms $A, x0B and 0X0c are all accepted.
  expected.GateU = {10, 11, 12};
  expected.GateD = {-1, -2, -3};
  ExpectSettings(config.Settings, expected);
  EXPECT_EQ(out_.str(), "");
}

// A key that is present but empty is not the same as a missing one: without the key, Box would be
// smAll and Title smOnOff. An unknown word such as "maps" also gives smNone, without an error.
TEST_F(ReadSettingsTest, EmptySelectionWordGivesNone) {
  const ks::TConfig config = Read("[system]\nBox=\nTitle=;\nGate=maps\n");
  EXPECT_EQ(config.Settings.BoxMode, ks::smNone);
  EXPECT_EQ(config.Settings.TitleMode, ks::smNone);
  EXPECT_EQ(config.Settings.GateMode, ks::smNone);
}

// Columns and rows have limits of their own: 24 columns, 20 rows.
TEST_F(ReadSettingsTest, GalaxyIsLimitedToTheColumnsAndRowsOfTheTable) {
  // "24, 21" and "20, 24" together would expose swapped limits: the first must lose a row, the
  // second four rows and no column.
  const struct Case {
    const char *galaxy;
    std::int32_t cols, rows;
  } cases[] = {
      {"24, 20", 24, 20}, {"24, 21", 24, 20}, {"20, 24", 20, 20},
      {"25, 19", 24, 19}, {"0, -5", 1, 1},    {"99, 99", 24, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.galaxy);
    const ks::TConfig config = Read(std::string("[system]\nGalaxy = ") + c.galaxy + "\n");
    EXPECT_EQ(config.Settings.GalaxyCols, c.cols);
    EXPECT_EQ(config.Settings.GalaxyRows, c.rows);
  }
}

// An OutFile that is empty after cleaning counts as not given. The extension is replaced if the
// file name has one and added if not; the dot in the folder "a.b" is not taken for an extension.
TEST_F(ReadSettingsTest, OutFileDefaultsToTheMapPathWithBodExtension) {
  // Over 300 characters, to show that neither a derived nor a given path is cut at 255, as a bad
  // map row is in its error message.
  const std::string longPath = "maps/" + std::string(300, 'm');
  struct Case {
    std::string ini;
    std::string mapPath;
    std::string expected;
  } cases[] = {
      {"", "map.xml", "map.bod"},
      {"[system]\nOutFile = ; none\n", "./maps/galaxy", "./maps/galaxy.bod"},
      {"[system]\nOutFile=\n", "a.b/map", "a.b/map.bod"},
      {"", "my map;1.xml", "my map;1.bod"}, // the map path is not cleaned
      {"", longPath + ".xml", longPath + ".bod"},
      {"[system]\nOutFile = my out/scene \"1\".bod ; c\n", "map.xml", "myout/scene1.bod"},
      {"[system]\nOutFile=" + longPath + ".bod\n", "map.xml", longPath + ".bod"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini + " | " + c.mapPath);
    EXPECT_EQ(Read(c.ini, c.mapPath).Settings.OutFile, c.expected);
  }
}

// Bad means too few numbers, a part that is no whole number, or one too big for 32 bits. A number
// that fits but exceeds its limit is brought to the limit instead. "First" follows the reading
// order, not the order in the file: with GateD, SizeZ and SizeX all bad, in that order, the
// message names SizeX. TtlShiftZ likewise comes before TtlRotate.
TEST_F(ReadSettingsTest, BadListValueStopsTheRunNamingTheFirstBadKey) {
  struct Case {
    const char *ini;
    const char *message;
  } cases[] = {
      {"Galaxy=12", "Error in param \"Galaxy\""},
      {"Galaxy=12,", "Error in param \"Galaxy\""},
      {"Galaxy=24.0,20", "Error in param \"Galaxy\""},
      {"Galaxy=;", "Error in param \"Galaxy\""},
      {"SizeX=1", "Error in param \"SizeX\""},
      {"SizeY=a,b", "Error in param \"SizeY\""},
      {"SizeZ=,", "Error in param \"SizeZ\""},
      {"TtlShiftX=1", "Error in param \"TtlShiftX\""},
      {"TtlShiftY=1,2x", "Error in param \"TtlShiftY\""},
      {"TtlShiftZ=99999999999,0", "Error in param \"TtlShiftZ\""},
      {"GateL=1,2", "Error in param \"GateL\""},
      {"GateR=1,,3", "Error in param \"GateR\""},
      {"GateU=1", "Error in param \"GateU\""},
      {"GateD=", "Error in param \"GateD\""},
      {"GateL=1\nGalaxy=1", "Error in param \"Galaxy\""},
      {"GateD=1\nSizeZ=1\nSizeX=1", "Error in param \"SizeX\""},
      {"TtlRotate=bad\nTtlShiftZ=1", "Error in param \"TtlShiftZ\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini);
    // Thrown already records a failure when nothing is thrown; the if only guards the use of e.
    if (const auto e = checks::Thrown<ks::FatalError>(
            [&] { Read(std::string("[system]\n") + c.ini + "\n"); })) {
      EXPECT_STREQ(e->what(), c.message);
    }
  }
  // The message travels in the exception alone; ReadSettings prints nothing itself.
  EXPECT_EQ(out_.str(), "");
}

// Unlike the list keys, a bad Debug does not stop the run. The digits before the first bad
// character count, so "12x" gives 12 and "abc" gives 0. Values beyond 16 bits, such as 65536, are
// kept whole.
TEST_F(ReadSettingsTest, BadDebugValuePrintsTheWarningAndKeepsThePartialNumber) {
#ifdef _WIN32
  // Both the bytes of the message and the line end depend on the platform, so each branch spells
  // out its own.
  const std::string warning =
      "Error : \xEE\xF8\xE8\xE1\xEA\xE0 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 "
      "\"Debug\": ";
  const std::string end = "\r\n";
#else
  const std::string warning = "Error : ошибка параметра \"Debug\": ";
  const std::string end = "\n";
#endif
  struct Case {
    const char *value;
    std::int32_t debug;
    const char *shown; // empty when no warning
  } cases[] = {
      {"abc", 0, "abc"},    {"12x", 12, "12x"},     {"1 2x ; c", 12, "12x"},
      {"65536", 65536, ""}, {"$20000", 131072, ""}, {"-1", -1, ""},
      {"", 0, ""},          {"; off", 0, ""},       {"1 2", 12, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // All cases write to the same stream, so it is emptied first; otherwise earlier warnings would
    // still be in it.
    out_.str("");
    const ks::TConfig config = Read(std::string("[system]\nDebug=") + c.value + "\n");
    EXPECT_EQ(config.Settings.Debug, c.debug);
    // The warning shows the cleaned value: "1 2x ; c" appears as "12x". An empty shown means that
    // nothing may be printed.
    EXPECT_EQ(out_.str(), *c.shown ? warning + c.shown + end : "");
  }
}

// A TtlRotate that is present but empty is an error too and does not fall back to the default
// 0.02. The failure is a RunError with a Kind, and its message quotes the value after cleaning, so
// "1 . 5x ; c" is shown as '1.5x'.
TEST_F(ReadSettingsTest, TtlRotateThatIsNoNumberRaisesConvertError) {
  struct Case {
    const char *value;
    const char *message;
  } cases[] = {
      {"1,5", "'1,5' is not a valid floating point value"},
      {"", "'' is not a valid floating point value"},
      {"1 . 5x ; c", "'1.5x' is not a valid floating point value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    if (const auto e = checks::Thrown<ks::RunError>(
            [&] { Read(std::string("[system]\nTtlRotate=") + c.value + "\n"); })) {
      EXPECT_EQ(e->Kind, "EConvertError");
      EXPECT_STREQ(e->what(), c.message);
    }
  }
}

// The quotes are needed: without them the reader would drop the blanks, and the row would no
// longer have its 24 cells.
const std::string kBlankRow = "\"" + std::string(24, ' ') + "\"";

// A section [Map] of twenty blank rows, with the given rows replaced by raw lines.
std::string StdMapSection(const std::vector<std::pair<int, std::string>> &rows) {
  std::string text = "[Map]\n";
  for (int row = 1; row <= 20; ++row) {
    // Row keys have two digits, so row 1 is written as "01".
    std::string line = ks::PadLeft(std::to_string(row), 2, '0') + "=" + kBlankRow;
    // A replacement is the whole line and must bring its own key, as in "07=...". If a number is
    // listed twice, the later entry wins.
    for (const auto &[number, replacement] : rows)
      if (number == row)
        line = replacement;
    // An empty replacement leaves the row out altogether, which is how a missing key is tested.
    if (!line.empty())
      text += line + "\n";
  }
  return text;
}

// The rows are quoted with double quotes, with apostrophes or not at all, and row 20 has blanks
// around its equals sign; all these forms must be read alike.
TEST(ReadStdMap, DigitsSetTheirCellsAndBlanksStayZero) {
  const ks::IniFile ini(StdMapSection({
      {1, "01=\"0123456789ABCDEF        \""},
      {2, "02='A                      1'"},
      {7, "07=000000000000000000000000"},
      {20, "20 = \"F                      0\" "},
  }));
  ks::TStdMapCells cells;
  // The section is written as [Map] and asked for as "map", so its name matches in any case.
  ks::ReadStdMap(ini, "map", cells);
  for (int row = 1; row <= ks::MaxRows; ++row)
    for (int col = 1; col <= ks::MaxCols; ++col) {
      std::int32_t expected = 0;
      // The low four bits hold the digit, and 0x40 marks the cell as set. Column 11 holds 'A',
      // giving 0x40 | 10 = 0x4A. Without the mark, the digit 0 in row 7 could not be told from a
      // blank.
      if (row == 1 && col <= 16)
        expected = 0x40 | (col - 1);
      if (row == 2 && col == 1)
        expected = 0x4A;
      if (row == 2 && col == 24)
        expected = 0x41;
      if (row == 7)
        expected = 0x40;
      if (row == 20 && col == 1)
        expected = 0x4F;
      if (row == 20 && col == 24)
        expected = 0x40;
      ASSERT_EQ(cells(row, col), expected) << "row " << row << " col " << col;
    }
}

// A row must have exactly 24 cells, each a blank or a digit 0-9 or A-F in upper case. A semicolon
// does not start a comment here but counts as a bad cell. With rows 2 and 3 both bad, row 2 is
// reported, as rows are checked upwards.
TEST(ReadStdMap, BadRowStopsTheRunWithTheRowAsRead) {
  const std::string zeros(24, '0');
  // Longer than the 255 characters that the message shows of a row.
  const std::string longRow(300, '1');
  struct Case {
    std::vector<std::pair<int, std::string>> rows;
    std::string message;
  } cases[] = {
      {{{7, ""}}, "Error into section Map, str = 07 : \"\""},
      {{{4, "04="}}, "Error into section Map, str = 04 : \"\""},
      {{{3, "03=0000000000000000000000f0"}},
       "Error into section Map, str = 03 : \"0000000000000000000000f0\""},
      {{{1, "01= 00000000000000000000000"}}, // the reader drops the leading blank cell
       "Error into section Map, str = 01 : \"00000000000000000000000\""},
      {{{2, "02=" + zeros + "0"}}, "Error into section Map, str = 02 : \"" + zeros + "0\""},
      {{{5, "05=00000;000000000000000000"}},
       "Error into section Map, str = 05 : \"00000;000000000000000000\""},
      {{{6, "06=0\t0000000000000000000000"}},
       "Error into section Map, str = 06 : \"0\t0000000000000000000000\""},
      {{{9, "09=\"" + zeros + "\"x"}}, // quotes that do not close the value are kept
       "Error into section Map, str = 09 : \"\"" + zeros + "\"x\""},
      {{{20, "20=" + longRow}},
       "Error into section Map, str = 20 : \"" + longRow.substr(0, 255) + "\""},
      {{{3, "03=G" + zeros.substr(1)}, {2, "02=x"}}, "Error into section Map, str = 02 : \"x\""},
  };
  for (const Case &c : cases) {
    const std::string text = StdMapSection(c.rows);
    SCOPED_TRACE(text);
    ks::TStdMapCells cells;
    if (const auto e = checks::Thrown<ks::FatalError>(
            [&] { ks::ReadStdMap(ks::IniFile(text), "Map", cells); })) {
      EXPECT_EQ(e->what(), c.message);
    }
  }
}

TEST_F(ReadSettingsTest, StdMapKeyNamesTheSectionToRead) {
  // Cleaning turns the quoted "M ap" into Map, so the section [Map] is found. In row 12 three
  // blanks stand before the C, which puts it in column 4.
  const ks::TConfig config = Read("[system]\nStdMap = \"M ap\" ; drawn by hand\n" +
                                  StdMapSection({{12, "12=\"   C                    \""}}));
  EXPECT_EQ(config.StdMapCells(12, 4), 0x4C);
  EXPECT_EQ(config.StdMapCells(12, 3), 0);
  EXPECT_EQ(config.StdMapCells(1, 1), 0);

  // Naming a section that does not exist is an error, reported as an empty row 01. Leaving out the
  // StdMap key gives a blank map instead.
  if (const auto e = checks::Thrown<ks::FatalError>(
          [&] { Read("[system]\nStdMap=Nowhere\n" + StdMapSection({})); })) {
    EXPECT_STREQ(e->what(), "Error into section Nowhere, str = 01 : \"\"");
  }
}

// A missing key and a value that is only a comment both leave Preview empty; unlike OutFile, it
// gets no name derived from the map.
TEST_F(ReadSettingsTest, PreviewIsAPathCleanedButNotCut) {
  const std::string longPath = "pictures/" + std::string(300, 'p') + ".svg";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"[system]\nPreview = ; none\n", ""},
      {"[SYSTEM]\npreview = my pictures/\"galaxy\".svg ; to look at\n", "mypictures/galaxy.svg"},
      {"[system]\nPreview=" + longPath + "\n", longPath},
  };
  for (const auto &[ini, preview] : cases) {
    SCOPED_TRACE(ini);
    EXPECT_EQ(Read(ini).Settings.Preview, preview);
  }
}

// Only a value in double quotes, after the cut at its first ';', keeps its blanks; every
// other value is cleaned as ever. An empty value means the key's default.
TEST_F(ReadSettingsTest, QuotedPathKeepsItsBlanks) {
  const std::string x3 = "C:\\Program Files (x86)\\X3\\objects\\cut\\00749.bod";
  const std::pair<std::string, std::string> cases[] = {
      {"\"" + x3 + "\"", x3},
      {"\"" + x3 + "\" ; the game's scene", x3},
      {"\" a b \"", " a b "},
      {"\"a \"b\" c\"", "a \"b\" c"}, // inner quotes stay
      {"\"a;b\"", "a"},               // the cut comes first: "a is not quoted
      {"my out/scene 1.bod", "myout/scene1.bod"},
      {"\"my out/scene.bod", "myout/scene.bod"},
      {"my out/scene.bod\"", "myout/scene.bod"},
      {"'my out/scene.bod'", "myout/scene.bod"},
      {"\"\"", ""},
      {"\"\" ; none", ""},
  };
  // Each value goes to both keys, to show that OutFile and Preview follow the same rule for
  // quotes.
  for (const auto &[value, path] : cases) {
    SCOPED_TRACE(value);
    const ks::TConfig config =
        Read("[system]\nOutFile = " + value + "\nPreview = " + value + "\n", "map.xml");
    // For an empty path the two keys part: OutFile falls back to the name made from map.xml, and
    // Preview stays empty.
    EXPECT_EQ(config.Settings.OutFile, path.empty() ? "map.bod" : path);
    EXPECT_EQ(config.Settings.Preview, path);
  }
}

} // namespace
