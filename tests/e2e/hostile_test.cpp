// Hostile maps: huge, deep, repeated, entity-laden, in other encodings, with broken bytes, cut
// short. Each run ends with the right scene or the right report, and never with a crash.
#include "map_xml.h"
#include "run.h"
#include "utf16_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace e2e;
using namespace maps;

class Hostile : public Kestrin {};

// Under these settings the scene shows exactly what the map holds, on a grid of two columns.
constexpr std::string_view kMapIni =
    "[system]\nGalaxy = 2, 1\nBox = Map\nTitle = Map\nGate = Map\n";

const std::string kParsed = "Loading file map.xml. Please wait...\n"
                            "Parse file. Please wait...\n";
const std::string kDone = kParsed + "Create output file...\n" + "Done.\n";

// The scene of sector 1,1 alone under kMapIni: its box, its title and maybe its east gate.
std::string FirstSectorScene(std::string_view mapArg, bool eastGate) {
  std::string gates;
  if (eastGate)
    gates = Crlf({"P   4; B  1010201; N 01010201; { 0x2002; -32900;  54000;  7400; "
                  "0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R"});
  return Head(mapArg) +
         Crlf({"// Box",
               "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + std::string(kBoxTail),
               "// Titles",
               "P   3; B 10101; N 10101; { 0x2002; -36400;  56500;  8900; " +
                   std::string(kTitleTail),
               "// Gates"}) +
         gates;
}

// The "#" of a little-endian UTF-16 text becomes a high surrogate without its low half.
std::string BrokenSurrogate(std::string utf16) {
  return utf16.replace(utf16.find(std::string("#\0", 2)), 2, "\x01\xD8");
}

std::string XmlError(std::string_view place, std::string_view what) {
  return Report("EXmlError",
                "Bad XML in \"map.xml\" at " + std::string(place) + ": " + std::string(what),
                Stage::Map);
}

constexpr std::size_t kBig = 10'000'000; // the suite's size; the measured runs use 100 MB

TEST_F(Hostile, MapThatIsAcceptedGivesTheSceneOfWhatItHolds) {
  const std::string first = Sector("0", "0", Gate("3"));
  const std::string doctype = "<?xml version=\"1.0\"?>\n"
                              "<!DOCTYPE universe [\n"
                              "  <!ENTITY one \"1\">\n"
                              "  <!ENTITY a \"aaaaaaaaaa\">\n"
                              "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                              "  <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                              "  <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                              "  <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                              "  <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
                              "  <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
                              "  <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
                              "  <!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
                              "  <!ENTITY passwd SYSTEM \"file:///etc/passwd\">\n"
                              "]>\n";
  struct Case {
    const char *name;
    std::string map;
  } cases[] = {
      {"ten megabytes in one attribute value",
       Map(Sector("0", "0", Gate("3"), "1", " nameid=\"" + std::string(kBig, 'n') + "\""))},
      // Entities are never expanded: "&one;" is no "1", and a billion "a" never appear.
      {"document type with nested entities",
       doctype + Map(Sector("0", "0", "", "1", " a=\"&i;&passwd;\"") +
                     "<o t=\"&one;\" x=\"1\" y=\"0\" r=\"\" "
                     "size=\"\" m=\"\" p=\"\"/>" +
                     Sector("0", "0", Gate("3")))},
      {"UTF-16 little-endian with its mark", utf16::FromUtf8(Map(first))},
      {"UTF-16 big-endian with its mark", utf16::FromUtf8(Map(first), false)},
      // A high surrogate with no low one after it is read as U+FFFD.
      {"UTF-16 with a broken surrogate in a value",
       BrokenSurrogate(utf16::FromUtf8(Map(Sector("0", "0", Gate("3"), "1", " n=\"#\""))))},
      {"declared as Latin-1 with bytes above 127",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
           Map(Sector("0", "0", Gate("3"), "1", " n=\"Tr\xE8s \xE9loign\xE9\""))},
      // Element names do not count; attribute names and values are bytes.
      {"invalid UTF-8 in names and values",
       Map("<\xFF\xFE t=\"1\" x=\"0\" y=\"0\" \xC3=\"\xFF\" b=\"\xC0\x80\" c=\"\xED\xA0\x80\" "
           "d=\"\xF8\">"
           "<\xC0\xAF t=\"18\" s=\"3\" \xE2\x82=\"\" b=\"\" c=\"\" d=\"\" e=\"\x80\"/>"
           "</\xFF\xFE>")},
  };
  Write("kestrin.ini", kMapIni);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("map.xml", c.map);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kDone);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Scene("map.bod"), FirstSectorScene("map.xml", true));
  }
}

TEST_F(Hostile, MapWithHostileValuesStopsTheRunWithItsMessage) {
  struct Case {
    const char *name;
    std::string map;
    std::string message;
  } cases[] = {
      {"ten megabytes of digits in x", Map(Sector(std::string(kBig, '7'), "0")),
       "bad sector coordinates! (sector = 0,1)"},
      {"ten megabytes in a gate code", Map(Sector("0", "0", Gate(std::string(kBig, 's')))),
       "bad gate type! (sector = 1,1)"},
      {"invalid UTF-8 in a gate code", Map(Sector("0", "0", Gate("3\xFF"))),
       "bad gate type! (sector = 1,1)"},
      {"invalid UTF-8 in the root name", "<universe\xFF xmlns=\"XUNIVERS.xsd\"/>", "bad XML file!"},
      {"invalid UTF-8 in the xmlns value", "<universe xmlns=\"XUNIVERS.xsd\xC0\"/>",
       "bad XML file!"},
  };
  Write("kestrin.ini", kMapIni);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("map.xml", c.map);
    Write("map.bod", kOldScene);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kParsed + "\nError : " + c.message + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("map.bod"), kOldScene);
  }
}

// The places of other faults are the map reader's (universe_parse_test.cpp); a million open
// elements take the whole program.
TEST_F(Hostile, MillionElementsNeverClosedAreReportedAtTheEnd) {
  std::string deep = "<universe xmlns=\"XUNIVERS.xsd\">";
  for (int i = 0; i < 1000000; ++i)
    deep += "<a>";
  Write("kestrin.ini", kMapIni);
  Write("map.xml", deep);
  Write("map.bod", kOldScene);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n");
  EXPECT_EQ(r.err, XmlError("line 1, column 3000031", "Start-end tags mismatch."));
  EXPECT_EQ(Read("map.bod"), kOldScene);
}

TEST_F(Hostile, RepeatedSectorsSetTheirFlagsAgainAndWarnEachTime) {
  // Pairs of the first sector, with and without its east gate, and of the third column, which
  // lies outside the two-column galaxy: its box, its title and its gate each warn, every time.
  constexpr int pairs = 10000;
  std::string body;
  for (int i = 0; i < pairs; ++i)
    body +=
        (i % 2 == 0 ? Sector("0", "0", Gate("3")) : Sector("0", "0")) + Sector("2", "0", Gate("1"));
  Write("kestrin.ini", kMapIni);
  Write("map.xml", Map(body));
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  std::string warnings;
  for (int i = 0; i < 3 * pairs; ++i)
    warnings += "Warn: coord of sector[3,1] out of bounds Galaxy\n";
  EXPECT_EQ(r.out, kParsed + warnings + "Create output file...\nDone.\n");
  EXPECT_EQ(r.err, "");
  // A later copy without the gate does not take back the flag that an earlier one set.
  EXPECT_EQ(Scene("map.bod"), FirstSectorScene("map.xml", true));
}

TEST_F(Hostile, MapPathWithInvalidUtf8IsShownAndWrittenByteForByte) {
  const std::string name = "\xFF\xC3(.xml";
  Write("kestrin.ini", kMapIni);
  Write(name, Map(Sector("0", "0", Gate("3"))));
  const Result r = Run({name});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Loading file " + name + ". Please wait...\n" + "Parse file. Please wait...\n" +
                       "Create output file...\nDone.\n");
  EXPECT_EQ(Scene("\xFF\xC3(.bod"), FirstSectorScene(name, true));
}

} // namespace
