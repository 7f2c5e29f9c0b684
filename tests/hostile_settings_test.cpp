// Hostile settings files and map numbers: very long lines, binary bytes, repeated sections and
// keys, values of nothing but quotes or a comment, numbers at and beyond 32 bits.
#include "errors.h"
#include "pipeline.h"
#include "platform.h"
#include "settings.h"
#include "settings_text.h"
#include "universe_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

using namespace settings_text;

// How reading the settings ends: the console lines, then every setting or the error.
std::string Outcome(const std::string &ini) {
  std::ostringstream out;
  ks::Console console(out);
  std::string fields;
  // EndOf gives "Done." when the lambda runs to its end, otherwise the text of the error. The
  // lambda fills fields by reference, so after an error fields is still empty and the error's text
  // takes its place.
  const std::string end = ks::fuzz::EndOf(
      [&] { fields = Text(Describe(ks::ReadSettings(ks::IniFile(ini), "map.xml", console))); });
  return out.str() + (end == "Done." ? fields : end);
}

// The defaults with some settings changed.
std::string Defaults(std::initializer_list<std::pair<std::string, std::string>> changes = {}) {
  // The defaults are read from an empty file by the same ReadSettings and Describe, so a case
  // states only what differs from them and no second list of default values is needed. The console
  // output of this read is dropped.
  std::ostringstream none;
  ks::Console console(none);
  Fields fields = Describe(ks::ReadSettings(ks::IniFile(""), "map.xml", console));
  for (const auto &[key, value] : changes) {
    auto field =
        std::find_if(fields.begin(), fields.end(), [&](const auto &f) { return f.first == key; });
    EXPECT_NE(field, fields.end()) << key;
    // EXPECT_NE does not leave the function, so this check keeps an unknown key from writing
    // through the end iterator.
    if (field != fields.end())
      field->second = value;
  }
  return Text(fields);
}

std::string Debug(std::string_view value) {
  return ks::DebugWarning().Bytes + " " + std::string(value) + std::string(ks::ConsoleLineEnd);
}

// Gives a [std] section of rows 01 to 20. Row 01 is pasted as it stands, so the caller brings its
// quotes; the others are 24 quoted blanks that add nothing to the map, which leaves the outcome to
// row 01.
std::string StdRows(const std::string &row01) {
  std::string rows = "[std]\n01 = " + row01 + "\n";
  for (int r = 2; r <= 20; ++r)
    rows.append(r < 10 ? "0" : "")
        .append(std::to_string(r))
        .append(" = \"" + std::string(24, ' ') + "\"\n");
  return rows;
}

// The ini text is a std::string because some cases hold NUL bytes, at which a C string would end.
struct Case {
  const char *name;
  std::string ini;
  std::string outcome;
};

void Check(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(c.ini), c.outcome);
  }
}

constexpr std::size_t kLong = 100000;

// The 255 characters are counted from the value, not from the key: the Debug warning repeats 255
// ones and the row error 255 zeros. What stands past the cut has no effect, so the rotation loses
// its final 1 and reads as 0. Of its ones Debug keeps ten, 1111111111, as an eleventh would pass
// 2147483647.
TEST(HostileSettings, LongLinesAreCutAt255CharactersButTheScenePathIsKeptWhole) {
  const std::string blanks(kLong, ' ');
  const std::string path = std::string(kLong, 'p') + ".bod";
  Check({
      {"trailing blanks before a comment", "[system]\nGalaxy = 3, 2" + blanks + "; grid\n",
       Defaults({{"Galaxy", "3,2"}})},
      // The cut comes before the value is split, so the second number is lost.
      {"blanks between two numbers", "[system]\nGalaxy = 3," + blanks + "2\n",
       R"(Error : Error in param "Galaxy")"},
      {"a number of a hundred thousand digits", "[system]\nSizeZ = " + std::string(kLong, '9'),
       R"(Error : Error in param "SizeZ")"},
      {"a Debug value of a hundred thousand digits", "[system]\nDebug = " + std::string(kLong, '1'),
       Debug(std::string(255, '1')) + Defaults({{"Debug", "1111111111"}})},
      {"a rotation with a hundred thousand decimals",
       "[system]\nTtlRotate = 0." + std::string(kLong, '0') + "1\n",
       Defaults({{"TtlRotate", "0"}})},
      {"a scene path of a hundred thousand characters", "[system]\nOutFile = " + path + "\n",
       Defaults({{"OutFile", path}})},
      {"long names, comments and lines without an equals sign",
       std::string(kLong, '[') + "\n[" + std::string(kLong, 's') + "]\nGalaxy = 1, 1\n" +
           std::string(kLong, 'k') + " = 1\n;" + std::string(kLong, ';') + "\n" +
           std::string(kLong, 'x') + "\n[system]\nGalaxy = 3, 2\n",
       Defaults({{"Galaxy", "3,2"}})},
      {"a standard map row of a hundred thousand characters",
       "[system]\nStdMap = std\n" + StdRows(std::string(kLong, '0')),
       "Error : Error into section std, str = 01 : \"" + std::string(255, '0') + "\""},
  });
}

TEST(HostileSettings, BinaryBytesAreReadAsTextOfNoUse) {
  std::string noise;
  // The fixed seed gives the same bytes in each run. Unsigned arithmetic wraps modulo 2^32, so the
  // product may overflow: the first step leaves 3554416254, whose top byte is 211. The top byte is
  // taken because the low bits of such a generator repeat after few steps.
  std::uint32_t state = 12345;
  for (int i = 0; i < 65536; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 24);
  }
  ASSERT_EQ(noise.find("[system]"), std::string::npos);
  // The s suffix keeps the NUL bytes in the string. Literals are split after \x02 and \x01 because
  // a hex escape would take in the digit that follows. Control bytes around the section name, key
  // or value do no harm, while one between the comma and the second number makes the value an
  // error.
  Check({
      {"pseudo-random bytes", noise, Defaults()},
      {"bytes with NUL and CR around a section",
       noise + "\n\x00\x01[system]\r\x00\nGalaxy\x01 = \x02"s + "3, 2\x00\n"s + noise,
       Defaults({{"Galaxy", "3,2"}})},
      {"control bytes inside a value",
       "[system]\nGalaxy = 3,\x01"
       "2\n",
       R"(Error : Error in param "Galaxy")"},
  });
}

// Sections of the same name count as one; the first entry in file order whose section and key
// match wins, whatever follows. The standard map rows follow the same rule.
TEST(HostileSettings, FirstEntryInFileOrderWinsAcrossRepeatedSectionsAndKeys) {
  // Names match without regard to case, so galaxy competes with Galaxy and [SYSTEM] continues
  // [system]. The search ends at the first match even if its value is of no use: an empty OutFile
  // leaves the default. Box comes from the first section, and Title, which that one lacks, from
  // [SYSTEM]; the word Map reads as 3.
  Check({
      {"key repeated", "[system]\nGalaxy = 3, 2\ngalaxy = 4, 4\nGALAXY = 12\n",
       Defaults({{"Galaxy", "3,2"}})},
      {"a bad first value is not mended by a later one", "[system]\nGalaxy = 12\nGalaxy = 3, 2\n",
       R"(Error : Error in param "Galaxy")"},
      {"an empty first value wins too", "[system]\nOutFile =\nOutFile = other.bod\n", Defaults()},
      {"section repeated",
       "[system]\nBox = Map\n[other]\nBox = Std\nTitle = All\n[SYSTEM]\nBox = All\nTitle = Map\n",
       Defaults({{"Box", "3"}, {"Title", "3"}})},
      {"a later section of the name adds its keys",
       "[system]\nGalaxy = 3, 2\n[system]\nGalaxy = 5, 5\nGate = Map\n",
       Defaults({{"Galaxy", "3,2"}, {"Gate", "3"}})},
      {"standard map row repeated",
       "[system]\nStdMap = std\n" + StdRows("\"F" + std::string(23, ' ') + "\"") +
           "[std]\n01 = \"1" + std::string(23, ' ') + "\"\n",
       Defaults({{"StdMap", "1:F" + std::string(23, ' ') + ";"}})},
  });
}

// What an empty value does depends on the key: OutFile, Debug and StdMap keep their defaults, Box
// becomes 0, Galaxy is an error and TtlRotate fails in the conversion to a number. Quotes are
// removed even around the single numbers of a pair, but the error about a map row shows them as
// written.
TEST(HostileSettings, ValuesOfOnlyQuotesOrOnlyACommentAreEmpty) {
  const std::string rotateError = "EConvertError: '' is not a valid floating point value";
  Check({
      {"scene path of two quotes", "[system]\nOutFile = \"\"\n", Defaults()},
      {"scene path of one quote", "[system]\nOutFile = \"\n", Defaults()},
      {"scene path of a comment", "[system]\nOutFile = ;x.bod\n", Defaults()},
      {"Debug of quotes and a comment", "[system]\nDebug = \"\"\" ; 65536\n", Defaults()},
      {"galaxy of four quotes", "[system]\nGalaxy = \"\"\"\"\n",
       R"(Error : Error in param "Galaxy")"},
      {"galaxy of a comment", "[system]\nGalaxy = ; 24, 20\n",
       R"(Error : Error in param "Galaxy")"},
      {"galaxy of quoted numbers", "[system]\nGalaxy = \"3\", \"2\"\n",
       Defaults({{"Galaxy", "3,2"}})},
      {"box of two single quotes", "[system]\nBox = ''\n", Defaults({{"Box", "0"}})},
      {"box of one single quote", "[system]\nBox = '\n", Defaults({{"Box", "0"}})},
      {"box of a comment", "[system]\nBox = ;All\n", Defaults({{"Box", "0"}})},
      {"gate of double quotes inside single ones", "[system]\nGate = '\"Map\"'\n",
       Defaults({{"Gate", "3"}})},
      {"rotation of two quotes", "[system]\nTtlRotate = \"\"\n", rotateError},
      {"rotation of a comment", "[system]\nTtlRotate = ;0.02\n", rotateError},
      {"standard map name of quotes", "[system]\nStdMap = \"\"\n" + StdRows("\"F\""), Defaults()},
      {"standard map name of a comment", "[system]\nStdMap = ; std\n" + StdRows("\"F\""),
       Defaults()},
      {"standard map row of two quotes", "[system]\nStdMap = std\n" + StdRows("\"\""),
       "Error : Error into section std, str = 01 : \"\""},
      {"a line that is a comment", "[system]\n; Galaxy = 3, 2\n  ;Box = Map\n", Defaults()},
  });
}

// A number must first fit 32 bits and is then limited to its setting's range: 2147483647 becomes
// 24 columns, 2147483648 is an error. Hexadecimal digits fill the bits directly, so $FFFFFFFF is
// -1, and leading zeros do not count towards the width. Debug warns where the others fail: of
// 4294967296 it keeps 429496729, of $123456789 the first eight digits, which are 305419896.
TEST(HostileSettings, NumbersAtAndBeyondThirtyTwoBits) {
  Check({
      {"decimal limits",
       "[system]\nGalaxy = 2147483647, -2147483648\n"
       "SizeX = -2147483648, 2147483647\nTtlShiftX = 2147483647, -2147483648\n",
       Defaults(
           {{"Galaxy", "24,1"}, {"SizeX", "-2000000,2000000"}, {"TtlShiftX", "1000000,-1000000"}})},
      {"decimal one beyond the largest", "[system]\nGalaxy = 2147483648, 1\n",
       R"(Error : Error in param "Galaxy")"},
      {"decimal one beyond the smallest", "[system]\nSizeY = -2147483649, 0\n",
       R"(Error : Error in param "SizeY")"},
      {"hexadecimal limits",
       "[system]\nSizeX = $80000000, $7FFFFFFF\nSizeY = $FFFFFFFF, 0x1\n"
       "GateL = 0x7fffffff, 0X80000000, xFFFFFFFF\n",
       Defaults(
           {{"SizeX", "-2000000,2000000"}, {"SizeY", "-1,1"}, {"GateL", "1000000,-1000000,-1"}})},
      {"hexadecimal beyond 32 bits", "[system]\nSizeZ = $100000000, 0\n",
       R"(Error : Error in param "SizeZ")"},
      {"hexadecimal with leading zeros", "[system]\nSizeZ = $000000000001, 0x00000000FFFFFFFF\n",
       Defaults({{"SizeZ", "1,-1"}})},
      // Debug keeps the number read before the digit that would not fit, without its sign.
      {"Debug of every bit", "[system]\nDebug = $FFFFFFFF\n", Defaults({{"Debug", "-1"}})},
      {"Debug of the smallest", "[system]\nDebug = -2147483648\n",
       Defaults({{"Debug", "-2147483648"}})},
      {"Debug beyond 32 bits", "[system]\nDebug = 4294967296\n",
       Debug("4294967296") + Defaults({{"Debug", "429496729"}})},
      {"Debug below the smallest", "[system]\nDebug = -2147483649\n",
       Debug("-2147483649") + Defaults({{"Debug", "214748364"}})},
      {"Debug of nine hexadecimal digits", "[system]\nDebug = $123456789\n",
       Debug("$123456789") + Defaults({{"Debug", "305419896"}})},
  });
}

// The messages count sectors from 1 and the map from 0, so one is added to x: 2147483646 is
// reported as 2147483647, and 2147483647 overflows in the addition. A number that does not fit 32
// bits ends like $FFFFFFFF, which is -1, at column 0. The last case is 23, so column 24, and is
// accepted.
TEST(HostileMapNumbers, CoordinatesAtAndBeyondThirtyTwoBits) {
  struct MapCase {
    const char *x;
    std::string outcome;
  } cases[] = {
      {"2147483646", "Error : bad sector coordinates! (sector = 2147483647,1)"},
      {"2147483647", "EIntOverflow: Integer overflow"},
      {"$7FFFFFFF", "EIntOverflow: Integer overflow"},
      {"2147483648", "Error : bad sector coordinates! (sector = 0,1)"},
      {"-2147483648", "Error : bad sector coordinates! (sector = -2147483647,1)"},
      {"-2147483649", "Error : bad sector coordinates! (sector = 0,1)"},
      {"$80000000", "Error : bad sector coordinates! (sector = -2147483647,1)"},
      {"$FFFFFFFF", "Error : bad sector coordinates! (sector = 0,1)"},
      {"$100000000", "Error : bad sector coordinates! (sector = 0,1)"},
      {"0x00000017", "Done."},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.x);
    maps::Reader reader;
    EXPECT_EQ(reader.End(maps::Map(maps::Sector(c.x, "0"))), c.outcome);
  }
}

} // namespace
