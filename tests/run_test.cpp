/*
 * Checks how the command line is read, and what a run prints, returns and ends with. A table feeds
 * argument lists to ReadRequest under both platforms' rules. The other tests drive BuildOutputs,
 * directly or through ks::fuzz::RunPipeline, which takes the settings text, a zero byte and the
 * map text as one string and reports the console text, the scene and the end message. The tests of
 * Check = Yes set a checked run beside the same run without it: the check may add console lines,
 * but the run must end the same way.
 */
#include "run.h"

#include "pipeline.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using ks::ReadRequest;
using ks::Request;

// The words count only in their exact spelling, so "-H" and "./--help" read as Run, like a map
// path. "--check" is a word only in front of exactly one path: alone it reads as Run, and after a
// path or before two it gives Usage.
TEST(ReadRequest, HelpWordsAndVersionFollowThePlatformsRules) {
  struct Case {
    std::vector<std::string> args;
    Request onWindows;
    Request onPosix;
  } cases[] = {
      {{}, Request::Usage, Request::Usage},
      {{"a.xml", "b.xml"}, Request::Usage, Request::Usage},
      {{"-h"}, Request::Help, Request::Help},
      {{"--help"}, Request::Help, Request::Help},
      {{"/?"}, Request::Help, Request::Run}, // a path on POSIX
      {{"--version"}, Request::Version, Request::Version},
      {{"--help", "--help"}, Request::Usage, Request::Usage},
      {{".\\--help"}, Request::Run, Request::Run},
      {{"./--help"}, Request::Run, Request::Run},
      {{"-H"}, Request::Run, Request::Run},
      {{"/h"}, Request::Run, Request::Run},
      {{"map.xml"}, Request::Run, Request::Run},
      {{"--check", "map.xml"}, Request::Check, Request::Check},
      {{"--check"}, Request::Run, Request::Run},
      {{"map.xml", "--check"}, Request::Usage, Request::Usage},
      {{"--check", "a.xml", "b.xml"}, Request::Usage, Request::Usage},
  };
  for (const Case &c : cases) {
    // The first case has no args[0] to name it by.
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(ReadRequest(c.args, true), c.onWindows);
    EXPECT_EQ(ReadRequest(c.args, false), c.onPosix);
  }
}

// Ends each line, the last one too, with ConsoleLineEnd. Tests compare the whole console text with
// it, so an extra or misplaced line fails as well.
std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text.append(line).append(ks::ConsoleLineEnd);
  return text;
}

// A sector with a gate east to a sector that the map does not hold.
const std::string OneWayMap = "<universe xmlns=\"XUNIVERS.xsd\">\n"
                              "<o t=\"1\" x=\"0\" y=\"0\" a=\"\" b=\"\" c=\"\" d=\"\">\n"
                              "<o t=\"18\" s=\"3\" x=\"0\" y=\"0\" z=\"0\" gid=\"3\" gx=\"1\" "
                              "gy=\"0\" gtid=\"2\"/>\n</o>\n</universe>\n";
const std::string OneWayLine = "fuzz.xml:3:1: warning: this east gate (gid 3) leads to x 1, y 0, "
                               "which the map does not hold";

TEST(BuildOutputs, CheckYesShowsTheFindingsBetweenTheParseAndTheScene) {
  // The leading zero byte ends the settings, so this input alone means empty settings, and a
  // settings text can be put in front of it. A plain "\0" literal would convert to an empty string
  // instead.
  const std::string map = std::string(1, '\0') + OneWayMap;
  const ks::fuzz::TOutcome plain = ks::fuzz::RunPipeline(map);
  EXPECT_EQ(plain.Console, Lines({"Parse file. Please wait...", "Create output file..."}));
  // No, a misspelt Yes and a Yes outside [system] each leave the check off.
  for (const char *other :
       {"[system]\nCheck = No\n", "[system]\nCheck = Yess\n", "[other]\nCheck = Yes\n"}) {
    SCOPED_TRACE(other);
    const ks::fuzz::TOutcome run = ks::fuzz::RunPipeline(other + map);
    EXPECT_EQ(run.Console, plain.Console);
    EXPECT_EQ(run.Scene, plain.Scene);
  }
  // Key and value count in lower case too, with quotes and a comment, and the zero byte may end
  // the last settings line without a line break.
  const ks::fuzz::TOutcome checked =
      ks::fuzz::RunPipeline("[system]\ncheck = \"yes\" ; shown" + map);
  EXPECT_EQ(checked.Console, Lines({"Parse file. Please wait...", OneWayLine,
                                    "1 sector, 1 gate, 0 two-way links, 0 errors, 1 warning.",
                                    "Create output file..."}));
  EXPECT_EQ(checked.Scene, plain.Scene);
  EXPECT_EQ(checked.End, "Done.");
}

// Settings that stop a run still show the list first: the map is checked on the default grid
// where Galaxy cannot be read, and the run then stops as it would without the check.
TEST(BuildOutputs, CheckYesListsTheFindingsBeforeTheSettingsStopTheRun) {
  const std::string map = std::string(1, '\0') + OneWayMap;
  const struct Case {
    std::string settings;
    // The whole console text: the run stops at its settings, so no "Parse file" line comes. Notes
    // are not counted: the first case lists four findings but totals 1 error and 2 warnings.
    std::vector<std::string> findings;
    std::string end;
  } cases[] = {
      {"[system]\nCheck = Yes\nGalaxy = 12\nPreveiw = u.svg\n",
       {"kestrin.ini:3:1: error: Galaxy = \"12\" needs 2 whole numbers: a run stops with \"Error "
        "in param\"",
        "kestrin.ini:3:1: note: the map is checked on the default grid of 24 x 20, since a run "
        "cannot read this Galaxy",
        "kestrin.ini:4:1: warning: \"Preveiw\" is no setting; did you mean \"Preview\"?",
        OneWayLine, "1 sector, 1 gate, 0 two-way links, 1 error, 2 warnings."},
       "Error : Error in param \"Galaxy\""},
      {"[system]\nCheck = Yes\nTtlRotate = 0,5\n",
       {"kestrin.ini:3:1: error: TtlRotate = \"0,5\" is no decimal number with a \".\": a run "
        "stops with EConvertError",
        OneWayLine, "1 sector, 1 gate, 0 two-way links, 1 error, 1 warning."},
       "EConvertError: '0,5' is not a valid floating point value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.settings);
    const ks::fuzz::TOutcome checked = ks::fuzz::RunPipeline(c.settings + map);
    EXPECT_EQ(checked.Console, Lines(c.findings));
    EXPECT_EQ(checked.End, c.end);
    // Drops the text up to and including the Check line, which is 12 characters long with its line
    // break; the next line puts [system] back. Each settings text must hold that line exactly:
    // with no match, npos + 12 wraps round to 11 and cuts at a wrong place.
    const std::string plain = c.settings.substr(c.settings.find("Check = Yes\n") + 12);
    EXPECT_EQ(ks::fuzz::RunPipeline("[system]\n" + plain + map).End, c.end);
  }
}

TEST(BuildOutputs, CheckYesShowsTheFindingsBeforeTheRunStopsAsItWould) {
  const struct Case {
    const char *name;
    std::string map;
    std::vector<std::string> findings;
    std::string end;
  } cases[] = {
      {"a gate code that a run rejects",
       "<universe xmlns=\"XUNIVERS.xsd\">\n<o t=\"1\" x=\"0\" y=\"0\" a=\"\" b=\"\" c=\"\" "
       "d=\"\">\n<o t=\"18\" s=\"25\" z=\"0\" gid=\"1\" gx=\"0\" gy=\"0\" "
       "gtid=\"1\"/></o></universe>",
       {"fuzz.xml:3:11: error: the gate code s=\"25\" is unknown: the codes are 0 or SS_WG_NORTH, "
        "1 or SS_WG_SOUTH, 2 or SS_WG_WEST, 3 or SS_WG_EAST, 4 or SS_WG_XENON; remove this gate or "
        "give it one",
        "fuzz.xml:3:11: note: GameMaps = Yes in the settings accepts 1 error of this map: the game "
        "and its mods write the root without xmlns=\"XUNIVERS.xsd\" and give gates of other models "
        "codes of their own, with their side in gid"},
       "Error : bad gate type! (sector = 1,1)"},
      {"a malformed map",
       "<universe xmlns=\"XUNIVERS.xsd\">\n<o>\n</universe>",
       {"fuzz.xml:3:3: error: Start-end tags mismatch: <o> of line 2, column 1 is still open"},
       "EXmlError: Bad XML in \"fuzz.xml\" at line 3, column 3: Start-end tags mismatch"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ks::fuzz::TOutcome plain = ks::fuzz::RunPipeline(std::string(1, '\0') + c.map);
    const ks::fuzz::TOutcome checked =
        ks::fuzz::RunPipeline("[system]\nCheck = Yes\n" + std::string(1, '\0') + c.map);
    EXPECT_EQ(checked.End, c.end);
    EXPECT_EQ(plain.End, c.end);
    // Tells the cases apart by their end: "Error : bad gate type!" comes after the parse, while
    // "EXmlError" starts with "EX" and so expects no "Parse file" line and totals of 0 sectors and
    // 0 gates.
    const bool parsed = c.end.starts_with("Error");
    std::vector<std::string> lines = c.findings;
    lines.push_back(std::string(parsed ? "1 sector, 1 gate" : "0 sectors, 0 gates") +
                    ", 0 two-way links, 1 error, 0 warnings.");
    EXPECT_EQ(checked.Console,
              (parsed ? Lines({"Parse file. Please wait..."}) : "") + Lines(lines));
  }
}

// The picture takes the survey and the findings; the console stays as it was.
TEST(BuildOutputs, PreviewRunHandsOutTheSurveyAndTheFindings) {
  std::ostringstream out;
  ks::Console console(out);
  const ks::TMapSource map{"fuzz.xml", OneWayMap};
  const ks::TOutputs outputs = ks::BuildOutputs(
      {"kestrin.ini", true, "[system]\nPreview = m.svg\nPreveiw = x\n"}, map, "stamp", console);
  // Compared before the second BuildOutputs call, which writes to the same console.
  EXPECT_EQ(out.str(), Lines({"Parse file. Please wait...", "Create output file...",
                              "Create preview file..."}));
  ASSERT_EQ(outputs.Survey.Sectors.size(), 1u);
  ASSERT_EQ(outputs.Survey.Gates.size(), 1u);
  // The misspelt Preveiw adds nothing here: only the map's finding is handed out. The assertion
  // also guards the reads of Findings[0] below.
  ASSERT_EQ(outputs.Findings.size(), 1u);
  EXPECT_EQ(ks::FindingLine(outputs.Findings[0]).Bytes, OneWayLine);
  EXPECT_EQ(outputs.Findings[0].Gate, 0u);

  // Without a Preview setting the survey and the findings stay empty, though the map is the same.
  const ks::TOutputs plain = ks::BuildOutputs({}, map, "stamp", console);
  EXPECT_TRUE(plain.Survey.Sectors.empty());
  EXPECT_TRUE(plain.Findings.empty());
}

} // namespace
