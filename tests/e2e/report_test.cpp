// The unhandled-error report names the stage that failed, and what the settings and the map's
// name can hold.
#include "run.h"

#include <iostream>

namespace e2e {
namespace {

// --- the stage digits of the report

// The driver stage (the map's check and the first console line) and the layout (arithmetic
// on values that the settings have limited) have no failure that reaches the report.
TEST_F(Kestrin, ReportNamesTheStageThatFailed) {
  // Each text extends the one before, so a case's expected console tells how far the run came
  // before it failed.
  const std::string loading = "Loading file map.xml. Please wait...\n";
  const std::string parse = loading + "Parse file. Please wait...\n";
  const std::string create = parse + "Create output file...\n";
  // The stage in the report is finer than the console in one place and coarser in another: a bad
  // setting fails after the loading line, while the map stage covers both the loading and the
  // parse line. In the overflow case x counts from 0 and is the largest signed 32-bit number, so
  // the column, one more, does not fit.
  struct Case {
    const char *name;
    std::string ini;
    std::string map;
    bool unreadableMap = false;
    rlim_t fileSizeLimit = 0;
    std::string out;
    std::string err;
  } cases[] = {
      {"rotation that is no number", "[system]\nTtlRotate = x\n", std::string(kMap), false, 0,
       loading,
       Report("EConvertError", "'x' is not a valid floating point value.", Stage::Settings)},
      {"map that is no XML", "", "<universe", false, 0, loading,
       Report("EXmlError",
              "Bad XML in \"map.xml\" at line 1, column 9: Error parsing start element tag.",
              Stage::Map)},
      {"column that overflows", "",
       R"(<universe xmlns="XUNIVERS.xsd"><o t="1" x="2147483647" y="0" a="" b="" c="" d=""/></universe>)",
       false, 0, parse, Report("EIntOverflow", "Integer overflow.", Stage::Map)},
      {"map that cannot be read", "", std::string(kMap), true, 0, loading,
       Report("EFOpenError",
              "Cannot open file \"" + Shown(Work() / "map.xml") + "\". " +
                  Reason("Permission denied", "Access denied") + ".",
              Stage::Map)},
      {"scene file in a missing folder", "[system]\nOutFile = missing/out.bod\n", std::string(kMap),
       false, 0, create,
       Report("EFCreateError",
              "Cannot create file \"" + Shown(Work() / "missing/out.bod") + "\". " +
                  Reason("No such file or directory", "Path not found") + ".",
              Stage::Writer)},
      // Without settings every one of the 480 boxes is drawn: far more than 1 KiB.
      {"disk that fills up", "", std::string(kMap), false, 1024, create,
       Report("EWriteError",
              "Cannot write file \"" + Shown(Work() / "map.bod") + "\". " +
                  Reason("File too large", "General failure") + ".",
              Stage::Writer)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Root could read the file despite its permissions and the run would succeed. Only this case
    // is passed over, with a note; GTEST_SKIP would end the whole test and drop the cases after
    // it.
    if (c.unreadableMap && geteuid() == 0) {
      std::cout << "Left out as root, whom file permissions do not stop: " << c.name << "\n";
      continue;
    }
    Write("kestrin.ini", c.ini);
    Write("map.xml", c.map);
    fs::permissions(Work() / "map.xml", c.unreadableMap
                                            ? fs::perms::none
                                            : fs::perms::owner_read | fs::perms::owner_write);
    // Put back before each run, so the check at the end of the loop shows that a failure at any of
    // these stages leaves an existing scene alone.
    Write("map.bod", kOldScene);
    // The run ignores the file size signal by default, so the 1024-byte limit turns up as a failed
    // write and not as a killed program.
    const Result r = Run({"map.xml"}, {.fileSizeLimit = c.fileSizeLimit});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    // Compared without masking, because the eight digits are the stage itself: a failure in the
    // writer must read 00000004.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Read("map.bod"), kOldScene);
  }
}

// --- the map's name

TEST_F(Kestrin, LineBreaksInTheMapsNameAreQuestionMarksInTheGenerationLine) {
  if (OnWindows())
    GTEST_SKIP() << "Windows file names cannot hold a line break";
  // The middle line of the name looks like an entry of the scene. Copied unchanged into the
  // generation line, it would stand there as a line of its own.
  const std::string map = "a\nP 9; B 1; N X;\nb.xml";
  Write("kestrin.ini", kOneSectorIni);
  Write(map, kMap);
  const Result r = Run({map});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole(map));
  EXPECT_EQ(r.err, "");
  // Only the generation line is altered, one question mark for each of the two line breaks. The
  // console and the scene's file name keep them, with .xml replaced by .bod.
  EXPECT_EQ(Scene("a\nP 9; B 1; N X;\nb.bod"), OneSectorScene("a?P 9; B 1; N X;?b.xml"));
}

// --- the settings file

// Notepad's "Unicode": little-endian UTF-16 with a byte-order mark, of an ASCII text here.
std::string Utf16Le(std::string_view ascii) {
  // FF FE is the byte-order mark of little-endian UTF-16. Each ASCII character then becomes its
  // own byte and a zero byte, so "[" is 5B 00; other characters would need a real conversion.
  std::string bytes = "\xFF\xFE";
  for (char c : ascii)
    bytes.append({c, '\0'});
  return bytes;
}

// Both settings leave a trace if they are read: Galaxy gives a scene with a single box and OutFile
// moves it to out.bod. The listing confirms that no map.bod was written under the default name.
TEST_F(Kestrin, SettingsSavedAsUtf16AreRead) {
  Write("kestrin.ini", Utf16Le("[system]\r\nGalaxy = 1, 1\r\nOutFile = out.bod\r\n"));
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("out.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml", "out.bod"}));
}

TEST_F(Kestrin, QuotedPathsKeepTheirBlanks) {
  // Made beforehand because a run does not create it: a scene file in a missing folder is an
  // error.
  fs::create_directory(Work() / "my scenes");
  // The quotes end before the semicolon, so what follows is still a comment, and the apostrophe in
  // it does not open another quoted text. Without quotes the blanks in a path would be dropped.
  Write("kestrin.ini", std::string(kOneSectorIni) +
                           "OutFile = \"my scenes/the map.bod\" ; the game's scene\n"
                           "Preview = \"my scenes/the map.svg\"\n");
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\nParse file. Please wait...\n"
                   "Create output file...\nCreate preview file...\nDone.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("my scenes/the map.bod"), OneSectorScene("map.xml"));
  EXPECT_TRUE(Read("my scenes/the map.svg")
                  .starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  // Shows the top level only: both outputs went into the folder, and nothing was written beside
  // the map.
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml", "my scenes"}));
}

} // namespace
} // namespace e2e
