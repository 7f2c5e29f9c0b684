// The settings file beside the program: found only through the program's own path, and taken
// as missing only when there is no such file; the paths in it name exactly the files written.
#include "run.h"
#include "utf16_bytes.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace {

using namespace e2e;

// In a mount namespace of its own, with an empty /proc, Linux cannot tell a program its path: the
// program stops before it reads anything, instead of taking the settings of the current folder
// and a bare name for itself (which an OutFile could then replace).
TEST_F(Kestrin, ProgramWhosePathTheSystemCannotTellStopsBeforeReadingAnything) {
  if (OnWindows())
    GTEST_SKIP() << "Windows always tells a program its path";
  if (geteuid() != 0)
    GTEST_SKIP() << "a mount namespace with an empty /proc needs root";
  if (ReadFile(EnvPath("KESTRIN_EXE")).find("__asan_init") != std::string::npos)
    GTEST_SKIP() << "AddressSanitizer needs /proc to start";
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  fs::create_directory(Work() / "elsewhere");
  Write("elsewhere/kestrin.ini", std::string(kOneSectorIni) + "OutFile = ../kestrin\n");
  const std::string program = Read(ExeName());
  const auto withoutProc = [] {
    if (chdir("elsewhere") != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(126);
  };
  const Result r =
      Run({"../map.xml"}, {.exe = (Work() / ExeName()).string(), .beforeStart = withoutProc});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Report("EFOpenError",
                          "Cannot find the path of the running program. No such file or directory.",
                          Stage::Driver));
  EXPECT_TRUE(Read(ExeName()) == program) << "the program was replaced";
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "elsewhere", "kestrin.ini", "map.xml"}));
}

// Only "no such file" means the defaults: a settings file that is there but cannot be reached
// stops the run as an unreadable one does, and nothing is written.
TEST_F(Kestrin, SettingsFileThatCannotBeReachedIsAnOpenError) {
  if (OnWindows())
    GTEST_SKIP() << "links and search permission are the Linux program's";
  Write("map.xml", kMap);
  // Run as nobody, the work folder open to all: a run that took the defaults could write.
  fs::permissions(Root(), fs::perms(0755));
  fs::permissions(Work(), fs::perms(01777));
  fs::create_directory(Work() / "locked");
  Write("locked/real.ini", kOneSectorIni);
  fs::permissions(Work() / "locked", fs::perms(0700));
  const struct {
    const char *name;
    fs::path target;
    std::string reason;
    bool asNobody;
  } cases[] = {
      {"a link to itself", "kestrin.ini", "Too many levels of symbolic links", false},
      {"a link into a folder that the user may not search", "locked/real.ini", "Permission denied",
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.target, Work() / "kestrin.ini");
    const auto user = [&c] {
      if (c.asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    };
    const Result r = Run({"map.xml"}, {.beforeStart = user});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n");
    EXPECT_EQ(r.err, Report("EFOpenError",
                            "Cannot open file \"" + (Work() / "kestrin.ini").string() + "\". " +
                                c.reason + ".",
                            Stage::Settings));
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "locked", "map.xml"}));
    fs::remove(Work() / "kestrin.ini");
  }
}

// The system would take a path only up to a NUL byte, and so write another file: a path value
// with one stops the run before anything is written, and the message shows all of it.
TEST_F(Kestrin, PathValueWithANulByteStopsTheRunBeforeAnythingIsWritten) {
  Write("map.xml", kMap);
  Write("notes.txt", "the user's notes\n");
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {std::string("OutFile = notes.txt\0.bod", 24),
       "Error in param \"OutFile\", a NUL byte in \"notes.txt\\0.bod\""},
      {std::string("Preview = \"notes.txt\0 .svg\"", 28),
       "Error in param \"Preview\", a NUL byte in \"notes.txt\\0 .svg\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    Write("kestrin.ini", std::string(kOneSectorIni) + c.line + "\n");
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n\nError : " + c.message + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("notes.txt"), "the user's notes\n");
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml", "notes.txt"}));
  }
}

TEST_F(Kestrin, SettingsFileIsTheExecutablePathWithIni) {
  // The program lies in a folder with a "." in its name; the work folder's kestrin.ini is not
  // its settings file.
  fs::create_directory(Work() / "tools.d");
  fs::copy_file(Work() / ExeName(), Work() / "tools.d" / ExeName());
  Write("tools.d/kestrin.ini", kOneSectorIni);
  Write("kestrin.ini", "[system]\nGalaxy = 12\n");
  Write("tools.ini", "[system]\nGalaxy = 12\n");
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"}, {.exe = "tools.d/" + ExeName()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
}

// Notepad's "Unicode": little-endian UTF-16 with a byte-order mark.
TEST_F(Kestrin, SettingsSavedAsUtf16AreRead) {
  Write("kestrin.ini", utf16::FromUtf8("[system]\r\nGalaxy = 1, 1\r\nOutFile = out.bod\r\n"));
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("out.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml", "out.bod"}));
}

TEST_F(Kestrin, QuotedPathsKeepTheirBlanks) {
  fs::create_directory(Work() / "my scenes");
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
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml", "my scenes"}));
}

} // namespace
