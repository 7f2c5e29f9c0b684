// Runs the built program with the Preview key: the picture beside the scene, both files
// replaced together or not at all, and a picture that a real SVG renderer draws.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace e2e;

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string &text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// Lines under a heading of the scene, up to the next heading.
std::size_t SceneLines(const std::string &scene, std::string_view heading) {
  // The line break is part of the search, so a heading that merely begins a longer line is not
  // taken for this one. A missing heading gives 0, the same as an empty section.
  const std::size_t start = scene.find(std::string(heading) + "\r\n");
  if (start == std::string::npos)
    return 0;
  // The search starts at the line break that ends the heading itself, so a section with no lines
  // ends right there instead of running into the next one. The last section has no following
  // heading and reaches to the end of the scene.
  const std::size_t end = scene.find("\r\n//", start + heading.size());
  return Count(scene.substr(start, end == std::string::npos ? end : end - start), "\r\nP ");
}

// Looks for an executable program in each colon-separated entry of PATH. With "/bin:/usr" the
// entries are cut at 0 to 4 and 5 to 9; start then becomes 10, past the size of 9, and the loop
// ends. The <= also lets an empty last entry be tried, which makes the path relative to the
// current directory.
bool OnPath(const std::string &program) {
  const std::string path = EnvPath("PATH");
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    if (access((fs::path(path.substr(start, end - start)) / program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Lacks the XML declaration that a written picture starts with, so a replaced file can't compare
// equal to it.
constexpr std::string_view kOldPicture = "<svg>an older picture</svg>\n";
// Ends in a line break within [system], so a test can append its Preview line directly.
constexpr std::string_view kSettings =
    "[system]\nGalaxy = 3, 2\nBox = Map\nTitle = Map\nGate = Map\n";

class PreviewRun : public Kestrin {
protected:
  // The map gets the name that RunWith passes; tests of other names rename it and call Run
  // themselves.
  void SetUp() override {
    Kestrin::SetUp();
    fs::copy_file(DataDir() / "galaxy-3x2.xml", Work() / "map.xml");
  }

  // Bare names of one folder, without descending. A set is used because directory iteration has no
  // fixed order.
  std::set<std::string> Listing(const fs::path &folder = {}) const {
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(Work() / folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Overwrites kestrin.ini on each call, so one test can run several settings in turn. A limit of
  // 0 means no cap, since runs with it are expected to write their files.
  Result RunWith(std::string_view settings, rlim_t fileSizeLimit = 0) const {
    Write("kestrin.ini", settings);
    return Run({"map.xml"}, {.fileSizeLimit = fileSizeLimit});
  }
};

// The fixture's sector in column 6 lies outside the 3 x 2 galaxy: one warning per mode.
constexpr std::string_view kConsole = "Loading file map.xml. Please wait...\n"
                                      "Parse file. Please wait...\n"
                                      "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                                      "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                                      "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                                      "Create output file...\n";

TEST_F(PreviewRun, PreviewKeyWritesThePictureBesideAnUnchangedScene) {
  const Result plain = RunWith(kSettings);
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out, std::string(kConsole) + "Done.\n");
  const std::string scene = MaskStamp(Read("map.bod"));
  // Without this, the later scene comparison could pass on the file left by the first run.
  fs::remove(Work() / "map.bod");

  fs::create_directory(Work() / "pictures");
  // The value also covers parsing: the space after the slash is dropped and the text from the
  // semicolon on is ignored, giving pictures/galaxy.svg.
  const Result r =
      RunWith(std::string(kSettings) + "Preview = pictures/ galaxy.svg ; to look at\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kConsole) + "Create preview file...\nDone.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(MaskStamp(Read("map.bod")), scene);

  const std::string svg = Read("pictures/galaxy.svg");
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << svg;
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // Three sectors and four gates.
  EXPECT_EQ(Count(svg, "class=\"sector "), SceneLines(scene, "// Box"));
  EXPECT_EQ(Count(svg, "class=\"title\""), SceneLines(scene, "// Titles"));
  EXPECT_EQ(Count(svg, "class=\"gate\""), SceneLines(scene, "// Gates"));
  // Fixed numbers back up the comparisons with the scene, which would also hold if both sides were
  // 0, as when a heading is missing.
  EXPECT_EQ(std::vector({Count(svg, "class=\"sector "), Count(svg, "class=\"title\""),
                         Count(svg, "class=\"gate\"")}),
            std::vector<std::size_t>({3, 3, 4}));
  EXPECT_NE(svg.find(">Map: map.xml</text>"), std::string::npos);

  // Comparing whole listings also catches temporary files left in either folder.
  EXPECT_EQ(Listing(),
            (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml", "pictures"}));
  EXPECT_EQ(Listing("pictures"), std::set<std::string>{"galaxy.svg"});
  EXPECT_EQ(fs::status(Work() / "pictures/galaxy.svg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(PreviewRun, FailedRunLeavesTheOldSceneAndPictureUntouched) {
  // A good run gives the sizes: a limit of the scene's size lets only the scene be written.
  ASSERT_EQ(RunWith(std::string(kSettings) + "Preview = map.svg\n").exitCode, 0);
  // If the scene has 2000 bytes and the picture 5000, a limit of 2000 lets the scene be completed
  // and stops the picture midway.
  const auto sceneSize = static_cast<rlim_t>(fs::file_size(Work() / "map.bod"));
  // Were the picture no larger than the scene, it would fit under the limit and the full-disk case
  // would not fail.
  ASSERT_GT(fs::file_size(Work() / "map.svg"), sceneSize);
  fs::create_directory(Work() / "album");
  Write("album/kept.svg", kOldPicture);

  const auto shown = [&](std::string_view name) { return Shown(Work() / name); };
  const std::string created = std::string(kConsole) + "Create preview file...\n";
  // The bad setting is reported on standard output before parsing starts. The other four cases get
  // as far as the preview message, print no "Done." and report on standard error.
  struct Case {
    const char *name;
    std::string settings;
    bool oldFiles;
    rlim_t fileSizeLimit;
    std::string out, err;
  } cases[] = {
      {"a bad setting stops the run", "[system]\nPreview = map.svg\nGalaxy = 12\n", true, 0,
       "Loading file map.xml. Please wait...\n\nError : Error in param \"Galaxy\"\n", ""},
      {"the preview names a folder, old files", std::string(kSettings) + "Preview = album\n", true,
       0, created,
       Report("EFCreateError",
              "Cannot create file \"" + shown("album") + "\". " +
                  Reason("Is a directory", "Access denied") + ".",
              Stage::Writer)},
      {"the preview names a folder, no old files", std::string(kSettings) + "Preview = album\n",
       false, 0, created,
       Report("EFCreateError",
              "Cannot create file \"" + shown("album") + "\". " +
                  Reason("Is a directory", "Access denied") + ".",
              Stage::Writer)},
      {"the disk fills up with the preview", std::string(kSettings) + "Preview = map.svg\n", true,
       sceneSize, created,
       Report("EWriteError",
              "Cannot write file \"" + shown("map.svg") + "\". " +
                  Reason("File too large", "General failure") + ".",
              Stage::Writer)},
      {"the preview is the scene file", std::string(kSettings) + "Preview = ./map.bod\n", true, 0,
       created,
       Report("EFCreateError",
              "Cannot create file \"" + shown(OnWindows() ? "map.bod" : "./map.bod") +
                  "\". The run writes another file to this path.",
              Stage::Writer)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> listing{"album", ExeName(), "kestrin.ini", "map.xml"};
    // Clears what the good run or the previous case left; removing an absent file is not an error.
    fs::remove(Work() / "map.bod");
    fs::remove(Work() / "map.svg");
    if (c.oldFiles) {
      Write("map.bod", kOldScene);
      Write("map.svg", kOldPicture);
      listing.insert({"map.bod", "map.svg"});
    }
    const Result r = RunWith(c.settings, c.fileSizeLimit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Where no old files existed, the listing below does this job: neither output may appear, not
    // even the scene that could have been written.
    if (c.oldFiles) {
      EXPECT_EQ(Read("map.bod"), kOldScene);
      EXPECT_EQ(Read("map.svg"), kOldPicture);
    }
    EXPECT_EQ(Listing(), listing);
    EXPECT_EQ(Listing("album"), std::set<std::string>{"kept.svg"});
  }
}

TEST_F(PreviewRun, PictureOfAHostileMapNameRendersToPng) {
  if (!OnPath("rsvg-convert"))
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  // Windows allows no "<", ">" or '"' in a file name.
  const std::string map = OnWindows() ? "a&b 'q'.xml" : "a&b <c>'q\".xml";
  fs::rename(Work() / "map.xml", Work() / map);
  Write("kestrin.ini", std::string(kSettings) + "Preview = map.svg\n");
  const Result run = Run({map});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  // Only fixed file names reach the shell, so the quotes in the map's name can't break the
  // command.
  const std::string render =
      "cd '" + Work().string() + "' && rsvg-convert --output map.png map.svg 2>render.err";
  EXPECT_EQ(std::system(render.c_str()), 0);
  // A renderer that succeeds but prints a warning fails the test too.
  EXPECT_EQ(Read("render.err"), "");
  const std::string png = Read("map.png");
  // The 8-byte signature and the header chunk's length and type fill bytes 0 to 15; width follows
  // at 16 and height at 20, so 24 bytes must exist before they are read.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  // The image has the picture's own size, that of its view box.
  const auto number = [&](std::size_t at) {
    // PNG numbers are big-endian: bytes 00 00 03 20 give 800. The casts keep bytes of 0x80 and
    // above from turning negative where char is signed.
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  std::smatch size;
  // Must outlive the match, which holds iterators into this string.
  const std::string svg = Read("map.svg");
  ASSERT_TRUE(std::regex_search(svg, size, std::regex("<svg [^>]*viewBox=\"0 0 (\\d+) (\\d+)\"")));
  EXPECT_EQ(std::to_string(number(16)), size[1].str());
  EXPECT_EQ(std::to_string(number(20)), size[2].str());
}

TEST_F(PreviewRun, MapNameIsWrittenInUtf8) {
  const std::string map = "caf\xC3\xA9 \xD0\xB7.xml"; // "café з.xml"
  fs::rename(Work() / "map.xml", Work() / map);
  Write("kestrin.ini", std::string(kSettings) + "Preview = map.svg\n");
  const Result run = Run({map});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string svg = Read("map.svg");
  // The name must appear byte for byte, so character references in place of the letters would
  // fail.
  EXPECT_NE(svg.find(">Map: " + map + "</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>Kestrin preview of " + map + "</title>"), std::string::npos);
}

// The example map's picture from the program itself, in a real browser at three window sizes;
// the screenshots stay in the build's preview-shots folder.
TEST_F(PreviewRun, ExampleMapPictureFitsEveryBrowserWindow) {
  const fs::path examples = EnvPath("KESTRIN_EXAMPLES");
  if (examples.empty() || EnvPath("KESTRIN_BROWSER_CHECK").empty())
    GTEST_SKIP() << "no browser check configured";
  fs::copy_file(examples / "universe.xml", Work() / "universe.xml");
  Write("kestrin.ini", "[system]\nBox = Map\nTitle = Map\nGate = Map\nPreview = universe.svg\n");
  const Result run = Run({"universe.xml"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // A folder per platform keeps one system's screenshots from overwriting the other's.
  const std::string shots =
      (fs::path(EnvPath("KESTRIN_SHOTS")) / (OnWindows() ? "windows" : "linux")).string();
  // Both output streams go to check.txt, which becomes the failure message.
  const std::string check = "'" + EnvPath("KESTRIN_PYTHON") + "' '" +
                            EnvPath("KESTRIN_BROWSER_CHECK") + "' --shots '" + shots + "' '" +
                            (Work() / "universe.svg").string() + "' >'" +
                            (Work() / "check.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << Read("check.txt");
}

} // namespace
