// Faults around a run: output paths that cannot take the scene, a full disk, and map or
// settings paths that are no regular files. No fault may change an existing scene file or
// leave a temporary file behind.
#include "run.h"
#include "small_disk.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;

const std::string kLoading = "Loading file map.xml. Please wait...\n";
const std::string kUpToCreate =
    kLoading + "Parse file. Please wait...\n" + "Create output file...\n";

class Fault : public Kestrin {
protected:
  std::string Full(const std::string &name) const { return (Work() / name).string(); }
};

TEST_F(Fault, OutputPathThatCannotTakeAFileIsReportedAndChangesNothing) {
  const std::string longName = std::string(100000, 'n') + ".bod";
  struct Case {
    const char *name;
    std::string outFile;
    std::string reason;
  } cases[] = {
      {"folder of that name", "scenes", "Is a directory"},
      {"under a regular file", "file.txt/out.bod", "Not a directory"},
      // Paths are not cut at 255 characters, so the system sees the whole name.
      {"name of a hundred thousand characters", longName, "File name too long"},
  };
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  Write("file.txt", "a regular file\n");
  fs::create_directory(Work() / "scenes");
  Write("scenes/old.bod", kOldScene);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("kestrin.ini", "[system]\nOutFile = " + c.outFile + "\n");
    const std::set<std::string> before = Snapshot(Work());
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kUpToCreate);
    EXPECT_EQ(r.err, Report("EFCreateError",
                            "Cannot create file \"" + Full(c.outFile) + "\". " + c.reason + ".",
                            Stage::Writer));
    EXPECT_EQ(Snapshot(Work()), before);
  }
}

TEST_F(Fault, FileSizeLimitIsAWriteErrorEvenWhenTheSignalIsNotIgnoredBeforehand) {
  // Without settings every one of the 480 boxes is drawn; a good run gives the full size.
  Write("map.xml", kMap);
  ASSERT_EQ(Run({"map.xml"}).exitCode, 0);
  const rlim_t size = fs::file_size(Work() / "map.bod");
  const std::string error =
      Report("EWriteError", "Cannot write file \"" + Full("map.bod") + "\". File too large.",
             Stage::Writer);
  struct Case {
    const char *name;
    rlim_t limit;
    bool ignoredBeforehand;
  } cases[] = {
      {"all but the last byte", size - 1, true},
      // The limit holds for the console files too, so it leaves room for their lines.
      {"signal left to the program", 256, false},
      {"signal left to the program, all but the last byte", size - 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("map.bod", kOldScene);
    const Result r =
        Run({"map.xml"}, {.fileSizeLimit = c.limit, .ignoreFileSizeSignal = c.ignoredBeforehand});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kUpToCreate);
    EXPECT_EQ(r.err, error);
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(Listing(), (std::set<std::string>{"kestrin", "map.bod", "map.xml"}));
  }
  // A limit of exactly the scene's size is enough.
  const Result r = Run({"map.xml"}, {.fileSizeLimit = size, .ignoreFileSizeSignal = false});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(fs::file_size(Work() / "map.bod"), size);
}

TEST_F(Fault, StaleTemporaryFilesOfTheSameNameAreNeitherUsedNorRemoved) {
  // A file left by an earlier process of the same pid, and a link planted under the next name.
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("victim.txt", "not to be touched\n");
  const auto plant = [] {
    const std::string prefix = ".kestrin-" + std::to_string(getpid()) + "-";
    WriteFile(prefix + "0.tmp", "stale\n");
    fs::create_symlink("victim.txt", prefix + "1.tmp");
  };
  const Result r = Run({"map.xml"}, {.beforeStart = plant});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  const std::string prefix = ".kestrin-" + std::to_string(r.pid) + "-";
  EXPECT_EQ(Read(prefix + "0.tmp"), "stale\n");
  EXPECT_EQ(fs::read_symlink(Work() / (prefix + "1.tmp")), "victim.txt");
  EXPECT_EQ(Read("victim.txt"), "not to be touched\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{prefix + "0.tmp", prefix + "1.tmp", "kestrin",
                                              "kestrin.ini", "map.bod", "map.xml", "victim.txt"}));
}

TEST_F(Fault, SceneFileThatIsALinkIsWrittenThroughTheLink) {
  // A modder may link the scene into the game's folder; the link must stay a link.
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  fs::create_directory(Work() / "game");
  Write("game/00749.bod", kOldScene);
  fs::create_symlink("game/00749.bod", Work() / "map.bod");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kUpToCreate + "Done.\n");
  ASSERT_TRUE(fs::is_symlink(Work() / "map.bod"));
  EXPECT_EQ(fs::read_symlink(Work() / "map.bod"), "game/00749.bod");
  EXPECT_EQ(Scene("game/00749.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Snapshot(Work() / "game"), (std::set<std::string>{"00749.bod: " + Read("map.bod")}));
  EXPECT_EQ(Listing(),
            (std::set<std::string>{"game", "kestrin", "kestrin.ini", "map.bod", "map.xml"}));
}

// The kernel follows 40 links; a chain of 10 is no loop. A failure names the scene as the user
// gave it, not the file at the chain's end.
TEST_F(Fault, ChainOfLinksToTheSceneIsFollowedAndAFailureNamesTheSceneAsGiven) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  fs::create_directory(Work() / "game");
  Write("game/00749.bod", kOldScene);
  fs::create_symlink("game/00749.bod", Work() / "link10");
  for (int i = 9; i >= 1; --i)
    fs::create_symlink("link" + std::to_string(i + 1), Work() / ("link" + std::to_string(i)));
  fs::create_symlink("link1", Work() / "map.bod");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fs::read_symlink(Work() / "map.bod"), "link1");
  EXPECT_EQ(Scene("game/00749.bod"), OneSectorScene("map.xml"));

  if (EnvPath("KESTRIN_FAULT_SHIM").empty())
    GTEST_SKIP() << "KESTRIN_FAULT_SHIM is not set";
  Write("game/00749.bod", kOldScene);
  const Result failed = Run({"map.xml"}, {.faults = "write:1:EIO"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, Report("EWriteError",
                               "Cannot write file \"" + Full("map.bod") + "\". Input/output error.",
                               Stage::Writer));
  EXPECT_EQ(Read("game/00749.bod"), kOldScene);
  EXPECT_EQ(Snapshot(Work() / "game"),
            (std::set<std::string>{"00749.bod: " + std::string(kOldScene)}));
}

// Renaming a file over a device or a FIFO would replace it (as root, /dev/null itself), so a
// scene path that names one is written in place, and a FIFO without a reader is no wait.
TEST_F(Fault, SceneFileThatIsADeviceOrAFifoIsWrittenInPlace) {
  Write("map.xml", kMap);
  ASSERT_EQ(mkfifo((Work() / "pipe.bod").c_str(), 0644), 0);
  Write("kestrin.ini", "[system]\nOutFile = pipe.bod\n");
  Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kUpToCreate);
  EXPECT_EQ(r.err,
            Report("EFCreateError",
                   "Cannot create file \"" + Full("pipe.bod") + "\". No such device or address.",
                   Stage::Writer));
  EXPECT_TRUE(fs::is_fifo(Work() / "pipe.bod"));

  // The null and the full device, made here rather than touching /dev.
  if (mknod((Work() / "null.bod").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod((Work() / "full.bod").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "this machine lets no test make a device node";
  Write("kestrin.ini", "[system]\nOutFile = null.bod\n");
  r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kUpToCreate + "Done.\n");
  EXPECT_TRUE(fs::is_character_file(Work() / "null.bod"));

  Write("kestrin.ini", "[system]\nOutFile = full.bod\n");
  r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kUpToCreate);
  EXPECT_EQ(r.err,
            Report("EWriteError",
                   "Cannot write file \"" + Full("full.bod") + "\". No space left on device.",
                   Stage::Writer));
  EXPECT_TRUE(fs::is_character_file(Work() / "full.bod"));
  EXPECT_EQ(Listing(), (std::set<std::string>{"full.bod", "kestrin", "kestrin.ini", "map.xml",
                                              "null.bod", "pipe.bod"}));
}

TEST_F(Fault, FullOrReadOnlyDiskLeavesTheOldSceneAndNoTemporaryFile) {
  struct Case {
    const char *name;
    const char *folder;
    std::string options;
    bool readOnly;
    std::string kind;
    std::string verb;
    std::string reason;
  } cases[] = {
      // Four pages: the old scene takes one, the 480 boxes need about thirteen.
      {"no space left for the bytes", "full", "size=16k", false, "EWriteError", "write",
       "No space left on device"},
      // The folder and the old scene use both inodes, so not even the temporary file fits.
      {"no inode left for the file", "no-inode", "size=1m,nr_inodes=2", false, "EFCreateError",
       "create", "No space left on device"},
      {"read-only", "read-only", "size=1m", true, "EFCreateError", "create",
       "Read-only file system"},
  };
  Write("map.xml", kMap);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path disk = Root() / c.folder;
    SmallDisk mounted(disk, c.options);
    if (!mounted.Mounted())
      GTEST_SKIP() << "this machine lets no test mount a tmpfs: " << mounted.Why();
    WriteFile(disk / "map.bod", kOldScene);
    if (c.readOnly)
      mounted.Remount(MS_RDONLY);
    Write("kestrin.ini", "[system]\nOutFile = " + (disk / "map.bod").string() + "\n");
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kUpToCreate);
    EXPECT_EQ(r.err, Report(c.kind,
                            "Cannot " + c.verb + " file \"" + (disk / "map.bod").string() + "\". " +
                                c.reason + ".",
                            Stage::Writer));
    EXPECT_EQ(Snapshot(disk), (std::set<std::string>{"map.bod: " + std::string(kOldScene)}));
  }
}

TEST_F(Fault, MapPathThatIsNoRegularFileIsNotFoundAndNeverRead) {
  // A FIFO without a writer would block a reader for ever.
  ASSERT_EQ(mkfifo((Work() / "pipe").c_str(), 0644), 0);
  Write("map.xml", kMap);
  struct Case {
    const char *name;
    std::string target; // what map.xml becomes; empty leaves no file behind the link
    bool link;
  } cases[] = {
      {"FIFO", "pipe", false},
      {"link to a FIFO", "pipe", true},
      {"link to a character device", "/dev/null", true},
      {"link to nothing", "nothing", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("map.bod", kOldScene);
    fs::remove(Work() / "map.xml");
    if (c.link)
      fs::create_symlink(c.target, Work() / "map.xml");
    else
      fs::rename(Work() / c.target, Work() / "map.xml");
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nError : file not found.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("map.bod"), kOldScene);
    if (!c.link)
      fs::rename(Work() / "map.xml", Work() / c.target);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"kestrin", "map.bod", "map.xml", "pipe"}));
}

// The settings path exists but holds no text: running on the defaults instead would write a
// scene that the modder did not ask for over the old one, so the run stops.
TEST_F(Fault, SettingsPathThatIsNoRegularFileStopsTheRunWithOpenError) {
  struct Case {
    const char *name;
    std::string reason;
  } cases[] = {
      {"folder", "Is a directory"},
      {"FIFO", "Invalid argument"},
  };
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Work() / "kestrin.ini");
    if (std::string(c.name) == "folder")
      fs::create_directory(Work() / "kestrin.ini");
    else
      ASSERT_EQ(mkfifo((Work() / "kestrin.ini").c_str(), 0644), 0);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kLoading);
    EXPECT_EQ(r.err, Report("EFOpenError",
                            "Cannot open file \"" + Full("kestrin.ini") + "\". " + c.reason + ".",
                            Stage::Settings));
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(Listing(), (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.xml"}));
  }
}

// Cases that reach a failed system call or a stop through the fault shim (fault_shim.cpp), which
// only the Linux program can take.
class InjectedFault : public Fault {
protected:
  void SetUp() override {
    if (OnWindows())
      GTEST_SKIP() << "the fault shim cannot be preloaded into kestrin.exe under Wine";
    Fault::SetUp();
    ASSERT_FALSE(EnvPath("KESTRIN_FAULT_SHIM").empty()) << "KESTRIN_FAULT_SHIM is not set";
  }
};

// A temporary file that cannot be flushed, closed or given the old file's owner for another
// reason than a refusal (EPERM only drops the owner, as cp -p does): no file is replaced, and the
// temporary files go.
TEST_F(InjectedFault, FailedFlushCloseOrOwnerOfATemporaryFileKeepsTheOldFiles) {
  constexpr std::string_view oldPicture = "<svg>an older picture</svg>\n";
  struct Case {
    const char *name;
    std::string faults;
    bool preview;
    std::string failing;
    std::string kind;
    std::string verb;
  } cases[] = {
      {"the scene's flush", "fsync:1:EIO", false, "map.bod", "EWriteError", "write"},
      {"the scene's close", "close:1:EIO", false, "map.bod", "EWriteError", "write"},
      // The scene's temporary file is complete by then and must go as well.
      {"the preview's flush", "fsync:2:EIO", true, "map.svg", "EWriteError", "write"},
      {"the preview's close", "close:2:EIO", true, "map.svg", "EWriteError", "write"},
      {"the scene's owner", "fchown:1:EIO", true, "map.bod", "EFCreateError", "create"},
      {"the preview's owner", "fchown:2:EIO", true, "map.svg", "EFCreateError", "create"},
  };
  Write("map.xml", kMap);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("kestrin.ini", std::string(kOneSectorIni) + (c.preview ? "Preview = map.svg\n" : ""));
    Write("map.bod", kOldScene);
    Write("map.svg", oldPicture);
    const Result r = Run({"map.xml"}, {.faults = c.faults});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kUpToCreate + (c.preview ? "Create preview file...\n" : ""));
    EXPECT_EQ(r.err,
              Report(c.kind,
                     "Cannot " + c.verb + " file \"" + Full(c.failing) + "\". Input/output error.",
                     Stage::Writer));
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(Read("map.svg"), oldPicture);
    EXPECT_EQ(Listing(),
              (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.svg", "map.xml"}));
  }
}

// A map that opens but cannot be read is a read error, not one of opening.
TEST_F(InjectedFault, MapThatCannotBeReadIsAReadError) {
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  Write("map.bod", kOldScene);
  const Result r = Run({"map.xml"}, {.faults = "read[map.xml]:1:EIO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kLoading);
  EXPECT_EQ(r.err, Report("EReadError",
                          "Cannot read file \"" + Full("map.xml") + "\". Input/output error.",
                          Stage::Map));
  EXPECT_EQ(Read("map.bod"), kOldScene);
}

// Every read and write may do less than it was asked (a read of over 2 GiB on Linux does): each
// goes on where the last stopped. A write that a file system gives up before its first byte with
// EINTR (a network or FUSE file system whose wait a signal cut short) is made again. The files
// are the same as those of a run without.
TEST_F(InjectedFault, ShortOrInterruptedReadsAndWritesContinueWhereTheyStopped) {
  Write("map.xml", kMap);
  Write("kestrin.ini", std::string(kOneSectorIni) + "Preview = map.svg\n");
  ASSERT_EQ(Run({"map.xml"}).exitCode, 0);
  const std::string scene = Scene("map.bod"), picture = Read("map.svg");
  const struct {
    const char *name;
    std::string faults;
  } cases[] = {
      {"short reads and writes", "read[map.xml]:*:short;read[kestrin.ini]:*:short;write:*:short"},
      {"writes cut short by EINTR", "write:1:EINTR;write:3:EINTR"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work() / "map.bod");
    fs::remove(Work() / "map.svg");
    const Result r = Run({"map.xml"}, {.faults = c.faults});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Scene("map.bod"), scene);
    EXPECT_EQ(Read("map.svg"), picture);
    EXPECT_EQ(Listing(),
              (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.svg", "map.xml"}));
  }
}

// A typo in a rule would otherwise pass for a fault that never came.
TEST_F(InjectedFault, UnreadableFaultRuleStopsTheProgramBeforeItRuns) {
  struct Case {
    std::string faults;
    std::string rule; // as the shim shows it
    std::string why;
  } cases[] = {
      {"wirte:1:EIO", "wirte:1:EIO", "no such call"},
      {"fsync :1:EIO", "fsync :1:EIO", "no such call"},
      {"fsync:0:EIO", "fsync:0:EIO", "the count is neither '*' nor a number from 1"},
      {"fsync:01:EIO", "fsync:01:EIO", "the count is neither '*' nor a number from 1"},
      {"fsync:1", "fsync:1", "expected ':' after the count"},
      {"fsync:1:EOI", "fsync:1:EOI", "no such errno or signal"},
      {"fsync:1:SIGINT++", "fsync:1:SIGINT++", "no such errno or signal"},
      {"fsync:1:EIO+", "fsync:1:EIO+", "an errno takes no '+'"},
      {"fsync:1:short", "fsync:1:short", "only a read or a write is made short, and without '+'"},
      {"fsync[map.bod:1:EIO", "fsync[map.bod:1:EIO", "the path text has no ']'"},
      {"fsync[]:1:EIO", "fsync[]:1:EIO", "the path text is empty or longer than 255 characters"},
      {"fsync[map.bod]1:EIO", "fsync[map.bod]1:EIO", "expected ':' after the call"},
      {"close:1:EIO;", "", "a rule is empty"},
      {"close:1:EIO;fsync:2:ENOSPACE", "fsync:2:ENOSPACE", "no such errno or signal"},
  };
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.faults);
    const Result r = Run({"map.xml"}, {.faults = c.faults});
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrin fault shim: cannot read the rule \"" + c.rule +
                         "\" in KESTRIN_FAULTS: " + c.why + "\n");
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(Listing(), (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.xml"}));
  }
}

TEST_F(InjectedFault, ProgramStoppedAtTheRenameHoldsTheWholeSceneInItsTemporaryFile) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  bool stopped = false;
  std::string held;
  const auto look = [&](pid_t pid) {
    stopped = true;
    const std::string temp = ".kestrin-" + std::to_string(pid) + "-0.tmp";
    // The old scene's second name, for a put-back.
    const std::string reserve = ".kestrin-" + std::to_string(pid) + "-1.tmp";
    EXPECT_EQ(Listing(), (std::set<std::string>{temp, reserve, "kestrin", "kestrin.ini", "map.bod",
                                                "map.xml"}));
    EXPECT_EQ(Read(reserve), kOldScene);
    held = Read(temp);
    EXPECT_EQ(MaskStamp(held), OneSectorScene("map.xml"));
    EXPECT_EQ(Read("map.bod"), kOldScene);
  };
  const Result r = Run({"map.xml"}, {.faults = "rename:1:stop", .whileStopped = look});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kUpToCreate + "Done.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Read("map.bod"), held);
  EXPECT_EQ(Listing(), (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.xml"}));
}

// From the moment it is made, the temporary file grants no one more than the file it replaces
// will: another user who opened it then would read the new scene, or write into it. A new file
// takes the umask's mode, as any new file does.
TEST_F(InjectedFault, TemporaryFileIsMadeWithNoMoreAccessThanTheFinalFile) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  struct Case {
    const char *name;
    unsigned oldMode; // 0: no old scene
    mode_t umask;
    unsigned finalMode;
  } cases[] = {
      {"owner only, umask 022", 0600, 022, 0600},
      {"owner only, umask 002", 0600, 002, 0600},
      {"group may read, umask 002", 0640, 002, 0640},
      {"a new scene, umask 022", 0, 022, 0644},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work() / "map.bod");
    if (c.oldMode != 0) {
      Write("map.bod", kOldScene);
      ASSERT_EQ(chmod((Work() / "map.bod").c_str(), c.oldMode), 0);
    }
    unsigned made = 01000000;
    const auto look = [&](pid_t pid) {
      struct stat info {};
      const fs::path temp = Work() / (".kestrin-" + std::to_string(pid) + "-0.tmp");
      if (stat(temp.c_str(), &info) == 0)
        made = info.st_mode & 07777;
    };
    const Result r = Run(
        {"map.xml"},
        {.beforeStart = [&] { umask(c.umask); }, .faults = "open:1:stop+", .whileStopped = look});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(made & ~c.finalMode, 0u) << std::oct << made;
    struct stat info {};
    ASSERT_EQ(stat((Work() / "map.bod").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.finalMode);
  }
}

// A hidden name that cannot be removed is named on the error stream with the reason: the case
// probe's, whose removal fails, and the old scene's second name in a folder that was renamed
// while the run replaced its files. The run has succeeded all the same.
TEST_F(InjectedFault, HiddenNameThatStaysIsNamedWithTheReason) {
  Write("map.xml", kMap);
  fs::create_directory(Work() / "game");
  struct Case {
    const char *name;
    std::string settings;
    std::string faults;
    bool renameFolder;
    std::vector<std::string> left; // relative to the work folder; <pid> for the run's
  } cases[] = {
      {"the case probe's file and folder",
       "[system]\nOutFile = U.BOD\nPreview = u.bod\n",
       "unlink[.kestrin-]:1:EIO",
       false,
       {".kestrin-<pid>-0.tmp/u.bod\". Input/output error.",
        ".kestrin-<pid>-0.tmp\". Directory not empty."}},
      {"the old scene's second name in a folder renamed meanwhile",
       "[system]\nOutFile = game/u.bod\n",
       "rename:1:stop+",
       true,
       {"game/.kestrin-<pid>-1.tmp\". Its folder was renamed or moved while the run replaced its "
        "files."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("kestrin.ini", c.settings);
    fs::remove_all(Work() / "game2");
    fs::create_directories(Work() / "game");
    Write("game/u.bod", kOldScene);
    const auto rename = [&](pid_t) {
      if (c.renameFolder)
        fs::rename(Work() / "game", Work() / "game2");
    };
    const Result r = Run({"map.xml"}, {.faults = c.faults, .whileStopped = rename});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("Done.\n"));
    std::string err;
    for (std::string left : c.left)
      err += "Cannot remove the hidden name \"" +
             Full(left.replace(left.find("<pid>"), 5, std::to_string(r.pid))) + "\n";
    EXPECT_EQ(r.err, err);
    for (const fs::directory_entry &entry : fs::directory_iterator(Work()))
      if (entry.path().filename().string().starts_with(".kestrin-"))
        fs::remove_all(entry.path());
    fs::remove_all(Work() / "game2");
  }
}

// A signal that comes just before the run asks for its turn, which another run holds, ends it
// at once, with nothing written.
TEST_F(InjectedFault, SignalJustBeforeTheTurnIsTakenEndsTheRunAtOnce) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  const int lock = open(Work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const pid_t pid = Start({"map.xml"}, {.faults = "flock[.]:1:SIGTERM"});
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    siginfo_t info{};
    ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid;
    if (!ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the run still waits ten seconds after the signal";
  close(lock);
  const Result r = Finish(pid, {});
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Listing(), (std::set<std::string>{"kestrin", "kestrin.ini", "map.bod", "map.xml"}));
}

// Two runs on one scene. The first stops in its replacement; the second starts then and goes as
// far as it can before the first goes on. Whatever signals they meet, the scene is one run's
// whole file or the old one, and no hidden name stays.
TEST_F(InjectedFault, TwoRunsOnOneSceneLeaveOneWholeSceneOrTheOldOneAndNoHiddenName) {
  struct Case {
    const char *name;
    bool oldScene;
    std::string first; // the fault rules of each run
    std::string second;
    int firstExit;
    int secondExit;
    std::string scene; // the map of the run whose scene stands, or empty for the old scene
  } cases[] = {
      {"no old scene, the first ended by a signal right after its rename", false,
       "rename:1:stop;rename:1:SIGTERM+", "", 128 + SIGTERM, 0, "b.xml"},
      {"both stopped right after their renames and ended by a signal", true,
       "rename:1:stop+;rename:1:SIGTERM+", "rename:1:stop+;rename:1:SIGTERM+", 128 + SIGTERM,
       128 + SIGTERM, ""},
      // The second run's put-back would find the old scene under both of its names.
      {"the first stopped before its rename, both ended by a signal after their renames", true,
       "rename:1:stop;rename:1:SIGTERM+", "rename:1:SIGTERM+;rename:2:stop", 128 + SIGTERM,
       128 + SIGTERM, ""},
  };
  Write("map.xml", kMap);
  Write("b.xml", kMap);
  Write("kestrin.ini", std::string(kOneSectorIni) + "OutFile = map.bod\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work() / "map.bod");
    if (c.oldScene)
      Write("map.bod", kOldScene);
    const RunOptions secondOptions{.faults = c.second};
    pid_t second = -1;
    const auto startSecond = [&](pid_t) {
      if (second > 0)
        return;
      second = Start({"b.xml"}, secondOptions, "second-");
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!EndedOrWaitingForALock(second) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const Result first = Run({"map.xml"}, {.faults = c.first, .whileStopped = startSecond});
    const Result other = Finish(second, secondOptions, "second-");
    EXPECT_EQ(first.exitCode, c.firstExit);
    EXPECT_EQ(other.exitCode, c.secondExit) << other.err;
    if (c.scene.empty())
      EXPECT_EQ(Read("map.bod"), kOldScene);
    else
      EXPECT_EQ(Scene("map.bod"), OneSectorScene(c.scene));
    EXPECT_EQ(Listing(),
              (std::set<std::string>{"b.xml", "kestrin", "kestrin.ini", "map.bod", "map.xml"}));
  }
}

} // namespace
