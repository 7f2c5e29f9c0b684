// Runs the built program with the Preview key: the picture beside the scene, both files
// replaced together or not at all, and a picture that a real SVG renderer draws.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps each CR, which the scene comparisons and heading searches depend on. A file
// that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison instead of an exception.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// program is started on it. A failed write is not reported here.
void WriteFile(const fs::path &path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), std::ssize(text));
}

std::string EnvPath(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// An unset variable and an empty one count the same: both fall back to the data folder beside this
// source file.
fs::path DataDir() {
  const std::string dir = EnvPath("KESTRIN_DATA");
  return dir.empty() ? fs::path(__FILE__).parent_path() / "data" : fs::path(dir);
}

// The generation stamp closes the first line of the scene; it changes from run to run.
std::string MaskStamp(std::string scene) {
  // The pattern includes the line end, so only a stamp that closes a line matches. A scene without
  // one comes back unchanged and then differs from a masked scene.
  static const std::regex stamp("\\d\\d-\\d\\d-\\d{4}  \\d\\d:\\d\\d:\\d\\d\r\n");
  return std::regex_replace(scene, stamp, "<stamp>\r\n", std::regex_constants::format_first_only);
}

// Exactly eight upper-case hexadecimal digits and a full stop must follow "at"; anything else
// stays as it is and fails the comparison with Report, which writes the same eight X's.
std::string MaskAddress(const std::string &err) {
  static const std::regex address("^(Exception \\w+ in module \\S+ at )[0-9A-F]{8}\\.\n");
  return std::regex_replace(err, address, "$1XXXXXXXX.\n", std::regex_constants::format_first_only);
}

std::string Report(std::string_view kind, std::string_view message) {
  return "Exception " + std::string(kind) + " in module kestrin at XXXXXXXX.\n" +
         std::string(message) + "\n\n";
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string &text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// Lines under a heading of the scene, up to the next heading.
std::size_t SceneLines(const std::string &scene, std::string_view heading) {
  // The added line end makes the heading match only where it closes its line. A missing heading
  // gives 0, the same as an empty block.
  const std::size_t start = scene.find(std::string(heading) + "\r\n");
  if (start == std::string::npos)
    return 0;
  // The search starts at the heading's own line end, so a heading that follows directly ends the
  // block at once and the count is 0.
  const std::size_t end = scene.find("\r\n//", start + heading.size());
  return Count(scene.substr(start, end == std::string::npos ? end : end - start), "\r\nP ");
}

bool OnPath(const std::string &program) {
  std::string path = EnvPath("PATH");
  // The <= lets an empty last entry be tried as well. With "a:b" the entries start at 0 and 2, and
  // the next start, 4, lies beyond the size of 3 and ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const fs::path candidate = fs::path(path.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// The exit code stays -1 when the program could not be forked or waited for, which no exit status
// can equal.
struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Neither text is something that a run writes, so finding them again proves that the files were
// not replaced.
constexpr std::string_view kOldScene = "an older scene\r\n";
constexpr std::string_view kOldPicture = "<svg>an older picture</svg>\n";
constexpr std::string_view kSettings =
    "[system]\nGalaxy = 3, 2\nBox = Map\nTitle = Map\nGate = Map\n";

// Each test gets a fresh temporary folder with a copy of the program and of the fixture map. The
// captured console files lie in root_, beside the work folder and not in it, so Listing shows just
// the test's inputs and what the runs left there.
class PreviewRun : public testing::Test {
protected:
  void SetUp() override {
    const std::string exe = EnvPath("KESTRIN_EXE");
    ASSERT_FALSE(exe.empty()) << "KESTRIN_EXE is not set";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string. Symbolic
    // links are then resolved because the expected error messages contain full paths below the
    // work folder.
    std::string pattern = (fs::temp_directory_path() / "kestrin-preview-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    work_ = root_ / "work";
    fs::create_directory(work_);
    fs::copy_file(exe, work_ / "kestrin");
    fs::copy_file(DataDir() / "galaxy-3x2.xml", work_ / "map.xml");
  }

  void TearDown() override {
    // With an error code, a cleanup that fails does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path &Work() const { return work_; }
  void Write(const fs::path &name, std::string_view text) const { WriteFile(work_ / name, text); }
  std::string Read(const fs::path &name) const { return ReadFile(work_ / name); }

  // Gives the names of one level only, with folders among them. Tests compare the whole set, so a
  // leftover temporary file fails them.
  std::set<std::string> Listing(const fs::path &folder = {}) const {
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(work_ / folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Runs a program in the work folder with umask 022 and, when asked, a file size limit.
  Result Exec(std::vector<std::string> words, rlim_t fileSizeLimit = 0) const {
    const std::string outPath = (root_ / "stdout").string();
    const std::string errPath = (root_ / "stderr").string();
    // The pointers refer to the strings in words, which must not change before the exec; the null
    // pointer ends the list as execvp demands.
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // Fixes the permissions of new files whatever the caller's umask is; the picture's mode is
      // checked against it.
      umask(022);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // 127 stands for any failure before the program runs, here and after execvp. _exit leaves
      // the child without running the test process's exit handlers or flushing its copied buffers.
      if (chdir(work_.c_str()) != 0 || out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(127);
      if (fileSizeLimit != 0) {
        // By default this signal kills a process that writes past the limit. Ignored, which
        // survives the exec, it lets the write fail with "File too large", so the program can
        // report it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      // A name with a slash, such as ./kestrin, is run as a path from the work folder; a bare name
      // such as rsvg-convert is looked up in PATH.
      execvp(argv[0], argv.data());
      _exit(127);
    }
    Result result;
    int status = 0;
    // An end by a signal is told apart from a normal exit by adding 128: signal 9 gives 137.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
  }

  // Replaces kestrin.ini on each call, so no setting carries over from an earlier run in the same
  // test.
  Result Kestrin(std::string_view settings, rlim_t fileSizeLimit = 0) const {
    Write("kestrin.ini", settings);
    return Exec({"./kestrin", "map.xml"}, fileSizeLimit);
  }

private:
  fs::path root_;
  fs::path work_;
};

// The fixture's sector in column 6 lies outside the 3 x 2 galaxy: one warning per mode.
constexpr std::string_view kConsole = "Loading file map.xml. Please wait...\n"
                                      "Parse file. Please wait...\n"
                                      "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                                      "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                                      "Warn: coord of sector[6,1] out of bounds Galaxy\n"
                                      "Create output file...\n";

TEST_F(PreviewRun, PreviewKeyWritesThePictureBesideAnUnchangedScene) {
  const Result plain = Kestrin(kSettings);
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out, std::string(kConsole) + "Done.\n");
  const std::string scene = MaskStamp(Read("map.bod"));
  // Without this, the scene of the first run could pass for one written by the second.
  fs::remove(Work() / "map.bod");

  fs::create_directory(Work() / "pictures");
  // The value tests the reading of the key as well: the blank inside the path is dropped and the
  // text from the semicolon on is ignored, so the file is pictures/galaxy.svg.
  const Result r =
      Kestrin(std::string(kSettings) + "Preview = pictures/ galaxy.svg ; to look at\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kConsole) + "Create preview file...\nDone.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(MaskStamp(Read("map.bod")), scene);

  const std::string svg = Read("pictures/galaxy.svg");
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << svg;
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // Three sectors; four gates, of which column 1's east and column 2's west face each other.
  EXPECT_EQ(Count(svg, "class=\"box\""), SceneLines(scene, "// Box"));
  EXPECT_EQ(Count(svg, "class=\"title\""), SceneLines(scene, "// Titles"));
  EXPECT_EQ(Count(svg, "class=\"gate\""), SceneLines(scene, "// Gates"));
  // The fixed numbers back up the comparisons above, which would also hold if both the picture and
  // the scene had nothing to count. The facing pair of gates gives the one link.
  EXPECT_EQ(std::vector({Count(svg, "class=\"box\""), Count(svg, "class=\"title\""),
                         Count(svg, "class=\"gate\""), Count(svg, "class=\"link\"")}),
            std::vector<std::size_t>({3, 3, 4, 1}));
  EXPECT_NE(svg.find(">Map: map.xml</text>"), std::string::npos);

  EXPECT_EQ(Listing(),
            (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.xml", "pictures"}));
  EXPECT_EQ(Listing("pictures"), std::set<std::string>{"galaxy.svg"});
  // These bits are 0644, which is 0666 without the bits of umask 022.
  EXPECT_EQ(fs::status(Work() / "pictures/galaxy.svg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(PreviewRun, FailedRunLeavesTheOldSceneAndPictureUntouched) {
  // A good run gives the sizes: a limit of the scene's size lets only the scene be written.
  ASSERT_EQ(Kestrin(std::string(kSettings) + "Preview = map.svg\n").exitCode, 0);
  const auto sceneSize = static_cast<rlim_t>(fs::file_size(Work() / "map.bod"));
  // The disk-full case depends on this: a write up to the limit succeeds, so a picture no larger
  // than the scene would fit too and nothing would fail.
  ASSERT_GT(fs::file_size(Work() / "map.svg"), sceneSize);
  // The folder holds a file, so the cases that name it as the preview can also show that its
  // contents survive.
  fs::create_directory(Work() / "album");
  Write("album/kept.svg", kOldPicture);

  const std::string work = Work().string();
  const std::string created = std::string(kConsole) + "Create preview file...\n";
  // out is the whole expected console and err the whole report after masking. A bad setting is
  // told on stdout with an empty err; the other cases get as far as the preview line and report on
  // stderr. The last one spells the scene's path differently, as ./map.bod, and must still be
  // recognised as the same file.
  struct Case {
    const char *name;
    std::string settings;
    bool oldFiles;
    rlim_t fileSizeLimit;
    std::string out, err;
  } cases[] = {
      {"a bad setting stops the run", "[system]\nPreview = map.svg\nGalaxy = 12\n", true, 0,
       "Loading file map.xml. Please wait...\n\nError : Error in param \"Galaxy\"\n", ""},
      {"the preview's folder is missing", std::string(kSettings) + "Preview = nowhere/map.svg\n",
       true, 0, created,
       Report("EFCreateError",
              "Cannot create file \"" + work + "/nowhere/map.svg\". No such file or directory.")},
      {"the preview names a folder, old files", std::string(kSettings) + "Preview = album\n", true,
       0, created,
       Report("EFCreateError", "Cannot create file \"" + work + "/album\". Is a directory.")},
      {"the preview names a folder, no old files", std::string(kSettings) + "Preview = album\n",
       false, 0, created,
       Report("EFCreateError", "Cannot create file \"" + work + "/album\". Is a directory.")},
      {"the disk fills up with the preview", std::string(kSettings) + "Preview = map.svg\n", true,
       sceneSize, created,
       Report("EWriteError", "Cannot write file \"" + work + "/map.svg\". File too large.")},
      {"the preview is the scene file", std::string(kSettings) + "Preview = ./map.bod\n", true, 0,
       created,
       Report("EFCreateError", "Cannot create file \"" + work +
                                   "/./map.bod\". The run writes another file to this path.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> listing{"album", "kestrin", "kestrin.ini", "map.xml"};
    // Clears what the good run or the case before left; removing a missing file is no error.
    fs::remove(Work() / "map.bod");
    fs::remove(Work() / "map.svg");
    if (c.oldFiles) {
      Write("map.bod", kOldScene);
      Write("map.svg", kOldPicture);
      listing.insert({"map.bod", "map.svg"});
    }
    const Result r = Kestrin(c.settings, c.fileSizeLimit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(MaskAddress(r.err), c.err);
    if (c.oldFiles) {
      EXPECT_EQ(Read("map.bod"), kOldScene);
      EXPECT_EQ(Read("map.svg"), kOldPicture);
    }
    // With no old files, this is what shows that a failed preview leaves no new scene behind
    // either.
    EXPECT_EQ(Listing(), listing);
    EXPECT_EQ(Listing("album"), std::set<std::string>{"kept.svg"});
  }
}

TEST_F(PreviewRun, PictureOfAHostileMapNameRendersToPng) {
  if (!OnPath("rsvg-convert"))
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  // The name holds the characters that XML treats specially, and the picture shows the map's name,
  // so an unescaped one would make the renderer reject the file.
  const std::string map = "a&b <c>'q\".xml";
  fs::rename(Work() / "map.xml", Work() / map);
  Write("kestrin.ini", std::string(kSettings) + "Preview = map.svg\n");
  // Kestrin() always passes map.xml, so the renamed map needs a direct Exec.
  const Result run = Exec({"./kestrin", map});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const Result render = Exec({"rsvg-convert", "--output", "map.png", "map.svg"});
  EXPECT_EQ(render.exitCode, 0);
  EXPECT_EQ(render.err, "");
  const std::string png = Read("map.png");
  // A PNG opens with 8 signature bytes, then the header chunk's length and type of 4 bytes each,
  // so the width lies at 16 and the height at 20, ending at byte 24.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  // The image has the size that the picture asks for.
  const auto number = [&](std::size_t at) {
    // PNG numbers are big-endian: the bytes 00 00 03 20 give 800. The casts keep bytes above 127
    // from turning negative where char is signed.
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  std::smatch size;
  // The matches in size point into this string, so it has to outlive the comparisons below and
  // stay unchanged.
  const std::string svg = Read("map.svg");
  ASSERT_TRUE(
      std::regex_search(svg, size, std::regex("<svg [^>]*width=\"(\\d+)\" height=\"(\\d+)\"")));
  EXPECT_EQ(std::to_string(number(16)), size[1].str());
  EXPECT_EQ(std::to_string(number(20)), size[2].str());
}

} // namespace
