// The map check of the built program: kestrin --check MAP prints the findings and a summary and
// writes nothing; Check = Yes shows them during a run; a run without either is as it was.
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

using namespace e2e;

// Adds the settings path in the form that findings print it: in full, whereas the map appears as
// it was typed on the command line.
class Check : public Kestrin {
protected:
  std::string SettingsPath() const { return Shown(Work() / "kestrin.ini"); }
};

// A sector whose east gate leads to a sector that has no west gate back, and a gate code that
// a run rejects.
constexpr std::string_view kBrokenMap = R"(<universe xmlns="XUNIVERS.xsd">
  <o t="1" x="10" y="8" a="" b="" c="" d="">
    <o t="18" s="3" x="0" y="0" z="0" gid="3" gx="11" gy="8" gtid="2"/>
  </o>
  <o t="1" x="11" y="8" a="" b="" c="" d="">
    <o t="18" s="5" x="0" y="0" z="0" gid="1" gx="11" gy="9" gtid="0"/>
  </o>
</universe>
)";

constexpr std::string_view kBrokenFindings =
    "map.xml:3:5: warning: this east gate (gid 3) leads to x 11, y 8, which has no west "
    "gate (gid 2): a one-way gate\n"
    "map.xml:6:5: warning: this south gate (gid 1) leads to x 11, y 9, which the map "
    "does not hold\n"
    "map.xml:6:15: error: the gate code s=\"5\" is unknown: the codes are 0 or "
    "SS_WG_NORTH, 1 or SS_WG_SOUTH, 2 or SS_WG_WEST, 3 or SS_WG_EAST, 4 or SS_WG_XENON; "
    "remove this gate or give it one\n"
    "map.xml:6:15: note: GameMaps = Yes in the settings accepts 1 error of this map: the game and "
    "its mods write the root without xmlns=\"XUNIVERS.xsd\" and give gates of other models codes "
    "of their own, with their side in gid\n";

TEST_F(Check, CheckPrintsEveryFindingOnItsLineAndWritesNoFile) {
  Write("kestrin.ini", "[system]\nPreveiw = u.svg\nBox = Map\n");
  Write("map.xml", kBrokenMap);
  const Result r = Run({"--check", "map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  // The three warnings are the misspelt setting and two from the map. The settings' finding comes
  // first.
  EXPECT_EQ(r.out, SettingsPath() +
                       ":2:1: warning: \"Preveiw\" is no setting; did you mean \"Preview\"?\n" +
                       std::string(kBrokenFindings) +
                       "2 sectors, 2 gates, 0 two-way links, 1 error, 3 warnings.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
}

// A picture marks the check's findings on their gates without Check = Yes, and the run's
// console stays as it is.
TEST_F(Check, PictureMarksTheFindingsOnTheirGates) {
  Write("kestrin.ini", "[system]\nBox = Map\nGate = Map\nPreview = map.svg\n");
  Write("map.xml", R"(<universe xmlns="XUNIVERS.xsd">
  <o t="1" x="10" y="8" a="" b="" c="" d="">
    <o t="18" s="3" x="0" y="0" z="0" gid="3" gx="11" gy="8" gtid="2"/>
  </o>
  <o t="1" x="11" y="8" a="" b="" c="" d="">
    <o t="18" s="2" x="0" y="0" z="0" gid="2" gx="12" gy="8" gtid="3"/>
  </o>
  <o t="1" x="12" y="8" a="" b="" c="" d="">
    <o t="18" s="3" x="0" y="0" z="0" gid="2" gx="11" gy="8" gtid="2"/>
  </o>
</universe>
)");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\nParse file. Please wait...\n"
                   "Create output file...\nCreate preview file...\nDone.\n");
  const std::string svg = Read("map.svg");
  std::size_t marks = 0;
  for (std::size_t at = svg.find("class=\"problem\""); at != std::string::npos;
       at = svg.find("class=\"problem\"", at + 1))
    ++marks;
  EXPECT_EQ(marks, 3u) << svg;
  EXPECT_NE(svg.find("<title>line 3: warning: this east gate (gid 3) leads to x 11, y 8, whose "
                     "west gate (gid 2) leads elsewhere: a one-way gate"),
            std::string::npos)
      << svg;
  // The third gate is also written east, though its gid says west.
  EXPECT_NE(svg.find("Problems: 4"), std::string::npos) << svg;
}

// A picture in the scene's place, or either in the map's, is an error of the check, as the run
// refuses to write it.
TEST_F(Check, OutputsThatARunRefusesAreErrors) {
  Write("map.xml", kMap);
  Write("kestrin.ini", "[system]\nPreview = ./map.bod\n");
  Result r = Run({"--check", "map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, SettingsPath() + ":2:1: error: Preview names the scene's file \"map.bod\": a "
                                    "run refuses to write it\n1 sector, 0 gates, 0 two-way "
                                    "links, 1 error, 0 warnings.\n");
  EXPECT_EQ(Run({"map.xml"}).exitCode, 1);
  Write("kestrin.ini", "[system]\nOutFile = map.xml\n");
  r = Run({"--check", "map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, SettingsPath() + ":2:1: error: OutFile names the map \"map.xml\": a run "
                                    "refuses to write it\n1 sector, 0 gates, 0 two-way links, 1 "
                                    "error, 0 warnings.\n");
  EXPECT_EQ(Run({"map.xml"}).exitCode, 1);
  EXPECT_EQ(Read("map.xml"), kMap);

  // A folder that is not there, and names that may be one file.
  Write("kestrin.ini", "[system]\nOutFile = none/map.bod\nPreview = NONE/Map.BOD\n");
  r = Run({"--check", "map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            SettingsPath() +
                ":2:1: error: OutFile names a file in the folder \"none\", which is not there: a "
                "run refuses to write it\n" +
                SettingsPath() +
                ":3:1: warning: Preview \"NONE/Map.BOD\" and the scene \"none/map.bod\" may be "
                "one file where the file system ignores letter case or gives short names: a run "
                "then refuses to write them; name them apart\n" +
                SettingsPath() +
                ":3:1: error: Preview names a file in the folder \"NONE\", which is not there: a "
                "run refuses to write it\n1 sector, 0 gates, 0 two-way links, 2 errors, 1 "
                "warning.\n");
  EXPECT_EQ(Run({"map.xml"}).exitCode, 1);
}

// --check --picture writes the picture of a map with errors, every finding marked, and no
// other file; the exit code is the check's. Preview in the settings plays no part.
TEST_F(Check, PictureOfTheCheckMarksEveryFindingAndIsTheOnlyFile) {
  Write("kestrin.ini", "[system]\nBox = Map\nGate = Map\nPreview = run.svg\n");
  Write("map.xml", kBrokenMap);
  const Result plain = Run({"--check", "map.xml"});
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--check", "map.xml", "--picture", "check.svg"},
        std::vector<std::string>{"--check", "--picture", "check.svg", "map.xml"}}) {
    SCOPED_TRACE(args[1]);
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml", "check.svg"}));
    const std::string svg = Read("check.svg");
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    // The gate whose code stops a run is drawn where its gid puts it, south, and marked red.
    EXPECT_NE(svg.find("stroke=\"#ff3b3b\""), std::string::npos);
    EXPECT_NE(svg.find("<title>The south gate of x 11, y 8, leads to x 11, y 9"),
              std::string::npos);
    EXPECT_NE(svg.find("Problems: 3 "), std::string::npos);
    EXPECT_NE(svg.find("class=\"arrow\""), std::string::npos);
  }
  // The picture never takes the place of a file that the check reads.
  for (const std::string &input : {std::string("map.xml"), std::string("kestrin.ini"), ExeName()}) {
    SCOPED_TRACE(input);
    const std::string before = Read(input);
    const Result r = Run({"--check", "map.xml", "--picture", input});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(Read(input), before);
  }
}

// The program named kestrin-check, for players who drag a map onto it: the map is checked with
// kestrin.ini and its picture written beside it, also where the path holds a blank, "&", "%",
// "^" and letters outside the ANSI code page. Without a console window of its own, nothing is
// opened and nothing waits.
TEST_F(Check, ProgramNamedCheckWritesThePictureBesideTheDraggedMap) {
  const std::string checker = OnWindows() ? "kestrin-check.exe" : "kestrin-check";
  fs::copy_file(Work() / ExeName(), Work() / checker);
  Write("kestrin.ini", "[system]\nBox = Map\nGate = Map\n");
  const std::string folder = "my maps & 100% ^x \xd0\x96";
  fs::create_directory(Work() / fs::u8path(folder));
  Write(fs::u8path(folder + "/\xd0\x96 map.xml"), kBrokenMap);
  const Result checked = Run({"--check", folder + "/\xd0\x96 map.xml"});
  const Result r = Run({folder + "/\xd0\x96 map.xml"}, {.exe = "./" + checker});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, checked.out);
  EXPECT_EQ(r.err, "");
  const std::string svg = Read(fs::u8path(folder + "/\xd0\x96 map-check.svg"));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_NE(svg.find("Problems: 3 "), std::string::npos);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), checker, "kestrin.ini",
                                              fs::u8path(folder).string()}));
  // Its help and its version are the program's.
  EXPECT_EQ(Run({"--version"}, {.exe = "./" + checker}).out, Run({"--version"}).out);
}

TEST_F(Check, CheckOfAGoodMapEndsWithZero) {
  Write("map.xml", kMap);
  const Result r = Run({"--check", "map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  // No settings file was written, which yields a note at 1:1 of the absent file. The note counts
  // neither as an error nor as a warning, and the exit code stays 0.
  EXPECT_EQ(r.out, SettingsPath() + ":1:1: note: there is no settings file: the defaults are "
                                    "used\n1 sector, 0 gates, 0 two-way links, 0 errors, 0 "
                                    "warnings.\n");
  EXPECT_EQ(r.err, "");
  // With the map missing, the error is the whole output: even the note about the settings is not
  // printed.
  EXPECT_EQ(Run({"--check", "nothing.xml"}).out, "\nError : file not found.\n");
}

// Findings that cannot be written are an error of the check, said on the error stream; a reader
// that went away (as "| grep -q error") is not, as for a run's console.
TEST_F(Check, FindingsThatCannotBeWrittenEndTheCheckWithAnError) {
  Write("map.xml", kMap);
  struct Case {
    const char *name;
    bool full; // else a pipe whose reader is gone
    int exitCode;
    std::string err;
  } cases[] = {
      {"a full disk", true, 1,
       Report("EWriteError",
              "Cannot write the findings. " + Reason("No space left on device.", "Disk full."),
              Stage::Map)},
      {"a closed pipe", false, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run({"--check", "map.xml"}, {.beforeStart = [&] {
                           int fd = -1;
                           if (c.full) {
                             fd = open("/dev/full", O_WRONLY);
                           } else if (int ends[2]; pipe(ends) == 0) {
                             close(ends[0]);
                             fd = ends[1];
                           }
                           if (fd < 0 || dup2(fd, 1) < 0)
                             _exit(126);
                         }});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Check, CheckKeyShowsTheFindingsDuringARun) {
  Write("map.xml", kBrokenMap);
  Write("kestrin.ini", "[system]\nBox = Map\n");
  const Result plain = Run({"map.xml"});
  // The sector is 12,9 because the walk counts from one, while the findings give the same place as
  // the map does, x 11, y 8.
  EXPECT_EQ(plain.out, "Loading file map.xml. Please wait...\nParse file. Please wait...\n\n"
                       "Error : bad gate type! (sector = 12,9)\n");
  // The text after the semicolon has to be cut off for the value to read as Yes.
  Write("kestrin.ini", "[system]\nBox = Map\nCheck = Yes ; shows the map's problems\n");
  const Result checked = Run({"map.xml"});
  EXPECT_EQ(checked.exitCode, plain.exitCode);
  // The findings stand between the parse line and the error, so they are shown even though the
  // walk then stops at the bad gate. There are two warnings here, not three, since these settings
  // have no misspelt key.
  EXPECT_EQ(checked.out, "Loading file map.xml. Please wait...\nParse file. Please wait...\n" +
                             std::string(kBrokenFindings) +
                             "2 sectors, 2 gates, 0 two-way links, 1 error, 2 warnings.\n\n"
                             "Error : bad gate type! (sector = 12,9)\n");
  EXPECT_EQ(checked.err, "");
  // Neither run leaves a scene behind, because both stop at the gate.
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
}

// The place of a fault is counted without a buffer on the stack.
TEST_F(Check, MalformedMapIsReportedOnASmallStack) {
  if (OnWindows())
    GTEST_SKIP() << "the stack of kestrin.exe is Wine's";
  Write("map.xml", "<universe xmlns=\"XUNIVERS.xsd\">\n<o>\n</universe>\n");
  const auto smallStack = [] {
    // Soft and hard limit are both 64 KiB, so a buffer of that size on the stack would not fit.
    const rlimit stack{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_STACK, &stack);
  };
  const Result run = Run({"map.xml"}, {.beforeStart = smallStack});
  EXPECT_EQ(run.exitCode, 1);
  // Column 3 is the name in the closing tag, after the two characters "</".
  EXPECT_EQ(run.err, Report("EXmlError",
                            "Bad XML in \"map.xml\" at line 3, column 3: Start-end tags mismatch.",
                            Stage::Map));
  const Result check = Run({"--check", "map.xml"}, {.beforeStart = smallStack});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(check.out.starts_with(SettingsPath() + ":1:1: note:")) << check.out;
  EXPECT_NE(check.out.find("\nmap.xml:3:3: error: Start-end tags mismatch: <o> of line 2, "
                           "column 1 is still open\n"),
            std::string::npos)
      << check.out;
}

} // namespace
