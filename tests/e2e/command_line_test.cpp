// The command line: one map path runs, anything else shows the usage; help words and the
// version; a map path that names no file.
#include "run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

std::string UsageText() {
  // Ends in two line feeds: the first closes the Use line, the second leaves a blank line.
  // HelpText() inserts between them, so its offset depends on this ending.
  return "\n Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml \n"
         " Kestrin, the galaxy map scene maker for modders.\n\n  Use :   " +
         ExeName() + " <universe_xmap.xml>\n\n";
}

// A help word shows the usage with the check's lines.
std::string HelpText() {
  std::string usage = UsageText();
  // size() - 1 is the position just before the last line feed, so the check's lines follow the Use
  // line directly and the blank line stays at the end.
  return usage.insert(usage.size() - 1,
                      "  Check:   " + ExeName() +
                          " --check <universe_xmap.xml>   (every problem of the map and the "
                          "settings, no file written)\n           " +
                          ExeName() +
                          " --check <universe_xmap.xml> --picture <picture.svg>   (and its "
                          "picture with every problem marked)\n");
}

TEST_F(Kestrin, HelpWordsShowTheUsageAndVersionShowsOneLine) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  struct Case {
    std::string arg;
    std::string out;
  } cases[] = {
      {"-h", HelpText()},
      {"--help", HelpText()},
      {"/?", OnWindows() ? HelpText() : "\nError : file not found.\n"},
      {"--version", "Kestrin " KESTRIN_VERSION "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    const Result r = Run({c.arg});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // Only "/?" away from Windows expects an error text, since there it is an ordinary path that
    // names no file; that case exits with 1, the others with 0.
    EXPECT_EQ(r.exitCode, c.out.starts_with("\nError") ? 1 : 0);
  }
  // With usable settings and a map in place, an exact listing shows that no case wrote a scene.
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
}

TEST_F(Kestrin, MapNamedLikeAnOptionIsReachedThroughItsFolder) {
  Write("kestrin.ini", kOneSectorIni);
  Write("--help", kMap);
  // The folder prefix keeps the argument from being equal to the help word, though the file's own
  // name still is.
  const std::string arg = OnWindows() ? ".\\--help" : "./--help";
  const Result r = Run({arg});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole(arg));
  EXPECT_EQ(Scene("--help.bod"), OneSectorScene(arg));
}

TEST_F(Kestrin, WrongArgumentCountShowsUsageWithoutReadingSettings) {
  Write("kestrin.ini", "[system]\nGalaxy = 12\n");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    // A full path here must not reach the usage, which shows the bare ExeName() in every case.
    std::string exe;
  } cases[] = {
      {"no argument", {}, ""},
      {"two arguments", {"map.xml", "map.xml"}, ""},
      {"started by its full path", {}, (Work() / ExeName()).string()},
  };
  // The map exists, so the two-argument case cannot pass merely because its file is missing.
  Write("map.xml", kMap);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args, {.exe = c.exe});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, UsageText());
  }
  EXPECT_FALSE(fs::exists(Work() / "map.bod"));
}

TEST_F(Kestrin, MapPathThatNamesNoFileStopsTheRun) {
  // An empty string still counts as one argument, so it gives the file error and not the usage.
  for (const char *path : {"missing.xml", ""}) {
    SCOPED_TRACE(path);
    const Result r = Run({path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nError : file not found.\n");
    EXPECT_EQ(r.err, "");
  }
}

} // namespace
