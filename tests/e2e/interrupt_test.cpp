// Signals and refused calls while files are replaced: the old files come back byte for byte, no
// hidden file is left, and a signal ends the program with its own exit status. The cases reach
// each window through the fault shim (fault_shim.cpp), so they run against the Linux program.
#include "run.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace e2e;

constexpr std::string_view kOldPicture = "<svg>an older picture</svg>\n";
const std::string kWithPreview = std::string(kOneSectorIni) + "Preview = map.svg\n";

class Replacement : public Kestrin {
protected:
  void SetUp() override {
    Kestrin::SetUp();
    Write("map.xml", kMap);
  }

  void WriteOldFiles() const {
    Write("kestrin.ini", kWithPreview);
    Write("map.bod", kOldScene);
    Write("map.svg", kOldPicture);
  }

  std::string Full(const std::string &name) const { return (Work() / name).string(); }

  const std::set<std::string> kFiles{ExeName(), "kestrin.ini", "map.bod", "map.svg", "map.xml"};
};

class Interrupt : public Replacement {
protected:
  void SetUp() override {
    if (OnWindows())
      GTEST_SKIP() << "the fault shim cannot be preloaded into kestrin.exe under Wine";
    Replacement::SetUp();
    ASSERT_FALSE(EnvPath("KESTRIN_FAULT_SHIM").empty()) << "KESTRIN_FAULT_SHIM is not set";
  }
};

std::string Rule(std::string rule, const std::string &signal) {
  return rule.replace(rule.find('@'), 1, signal);
}

TEST_F(Interrupt, SignalDuringTheReplacementEndsTheRunAsTheSignalWouldAndKeepsTheOldFiles) {
  struct Window {
    const char *name;
    std::string rule; // '@' stands for the signal
    bool replaced;    // the run had succeeded: the new files stay
  } windows[] = {
      {"before the replacement", "open[map.xml]:1:@", false},
      {"the scene's temporary write", "write:1:@", false},
      {"the scene's flush", "fsync:1:@", false},
      {"the picture's temporary write", "write:2:@", false},
      {"the old scene's second name", "link:1:@", false},
      {"between the scene's rename and the picture's", "rename:1:@+", false},
      {"after the picture's rename", "rename:2:@+", false},
      {"while the second names are dropped", "unlink:1:@", true},
  };
  const struct {
    const char *name;
    int number;
  } signals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  Write("kestrin.ini", kWithPreview);
  ASSERT_EQ(Run({"map.xml"}).exitCode, 0);
  const std::string newPicture = Read("map.svg");
  for (const Window &w : windows)
    for (const auto &signal : signals) {
      SCOPED_TRACE(std::string(w.name) + ", " + signal.name);
      WriteOldFiles();
      const Result r = Run({"map.xml"}, {.faults = Rule(w.rule, signal.name)});
      EXPECT_EQ(r.exitCode, 128 + signal.number);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Scene("map.bod"), w.replaced ? OneSectorScene("map.xml") : std::string(kOldScene));
      EXPECT_EQ(Read("map.svg"), w.replaced ? newPicture : std::string(kOldPicture));
      EXPECT_EQ(Listing(), kFiles);
    }
}

TEST_F(Interrupt, SignalWhileStoppedAtTheSceneRenameBringsBackNoFileAndLeavesNoHiddenOne) {
  WriteOldFiles();
  bool stopped = false;
  const auto signal = [&](pid_t pid) {
    stopped = true;
    kill(pid, SIGINT);
  };
  const Result r = Run({"map.xml"}, {.faults = "rename:1:stop", .whileStopped = signal});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(r.exitCode, 128 + SIGINT);
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Read("map.svg"), kOldPicture);
  EXPECT_EQ(Listing(), kFiles);
}

TEST_F(Replacement, SuccessfulRunWithAPictureLeavesNoHiddenName) {
  WriteOldFiles();
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  EXPECT_NE(Read("map.svg"), kOldPicture);
  EXPECT_EQ(Listing(), kFiles);
}

TEST_F(Interrupt, RefusedSecondNameKeepsTheOldFilesThroughAFailedRename) {
  struct Case {
    std::string faults;
    std::string reason; // of the failed picture's rename; empty: the run succeeds
  } cases[] = {
      {"link:*:EPERM;rename:2:EIO", "Input/output error"},
      {"link:*:EMLINK;rename:2:EIO", "Input/output error"},
      {"link:*:EPERM;rename:2:EXDEV", "Invalid cross-device link"},
      {"link[map.svg]:*:EPERM;rename:2:EXDEV", "Invalid cross-device link"},
      {"link:*:EXDEV;rename:2:EIO", "Input/output error"},
      {"rename:2:EIO", "Input/output error"},
      {"link:*:EPERM;rename:1:SIGINT+", ""},
      {"link:*:EPERM", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.faults);
    WriteOldFiles();
    fs::permissions(Work() / "map.bod", fs::perms(0640));
    const Result r = Run({"map.xml"}, {.faults = c.faults});
    if (c.faults.ends_with("SIGINT+")) {
      EXPECT_EQ(r.exitCode, 128 + SIGINT);
    } else if (c.reason.empty()) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
      EXPECT_EQ(Listing(), kFiles);
      continue;
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, Report("EFCreateError",
                              "Cannot create file \"" + Full("map.svg") + "\". " + c.reason + ".",
                              Stage::Writer));
    }
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(fs::status(Work() / "map.bod").permissions(), fs::perms(0640));
    EXPECT_EQ(Read("map.svg"), kOldPicture);
    EXPECT_EQ(Listing(), kFiles);
  }
}

TEST_F(Interrupt, RollbackLeavesTheSceneThatAnotherRunPutInPlaceMeanwhile) {
  WriteOldFiles();
  const auto otherRun = [&](pid_t) {
    Write("other.tmp", "another run's scene\r\n");
    fs::rename(Work() / "other.tmp", Work() / "map.bod");
  };
  const Result r =
      Run({"map.xml"}, {.faults = "rename:2:stop;rename:2:EIO", .whileStopped = otherRun});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, Report("EFCreateError",
                          "Cannot create file \"" + Full("map.svg") + "\". Input/output error.",
                          Stage::Writer));
  EXPECT_EQ(Read("map.bod"), "another run's scene\r\n");
  EXPECT_EQ(Read("map.svg"), kOldPicture);
  EXPECT_EQ(Listing(), kFiles);
}

// Until the program waits (state S) or has ended.
void WaitUntilWaiting(pid_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    std::ifstream in(stat);
    std::string line;
    if (!std::getline(in, line))
      return;
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() &&
        (line[close + 2] == 'S' || line[close + 2] == 'Z'))
      return;
    std::this_thread::yield();
  }
}

// Ended, and waiting for its parent to collect it.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line))
    return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A scene of over 64 KiB, more than a pipe holds.
const std::string kLargeIni = "[system]\nTitle = All\nGate = All\n";

// The reader opens the FIFO first, so that the program may open it, but reads only once the
// program waits in its write (state S): a descriptor left non-blocking fails instead of waiting.
TEST_F(Interrupt, FifoWhoseReaderStartsLateGetsEveryByteOfALargeScene) {
  Write("kestrin.ini", kLargeIni);
  ASSERT_EQ(Run({"map.xml"}).exitCode, 0);
  const std::string expected = Scene("map.bod");
  ASSERT_GT(expected.size(), 65536u);
  fs::remove(Work() / "map.bod");
  ASSERT_EQ(mkfifo((Work() / "map.bod").c_str(), 0644), 0);
  const int reader = open((Work() / "map.bod").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  std::thread drain;
  const auto startLate = [&](pid_t pid) {
    drain = std::thread([&got, reader, pid] {
      WaitUntilWaiting(pid);
      fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
      char buffer[4096];
      for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    });
  };
  const Result r = Run({"map.xml"}, {.faults = "write[map.bod]:1:stop", .whileStopped = startLate});
  if (drain.joinable())
    drain.join();
  close(reader);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(MaskStamp(got), expected);
}

TEST_F(Interrupt, FifoWithoutAReaderStopsTheRunBeforeThePictureIsReplaced) {
  Write("kestrin.ini", kWithPreview);
  Write("map.svg", kOldPicture);
  ASSERT_EQ(mkfifo((Work() / "map.bod").c_str(), 0644), 0);
  // The FIFO comes first: no temporary file is made and no rename is tried.
  const Result r = Run({"map.xml"}, {.faults = "open:*:EIO;rename:*:EIO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            Report("EFCreateError",
                   "Cannot create file \"" + Full("map.bod") + "\". No such device or address.",
                   Stage::Writer));
  EXPECT_EQ(Read("map.svg"), kOldPicture);
  EXPECT_EQ(Listing(), kFiles);
}

// A reader that never reads: the write waits until a signal cuts it short, and the signal ends
// the run then. A run that lives on for seconds after it is killed. A FIFO that another writer
// has filled makes the write wait before its first byte, where a call that the system restarted
// after the signal would wait on.
TEST_F(Interrupt, SignalEndsAWriteToAFifoThatNoOneReadsAtOnce) {
  Write("kestrin.ini", kLargeIni);
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a FIFO that is full already" : "an empty FIFO");
    ASSERT_EQ(mkfifo((Work() / "map.bod").c_str(), 0644), 0);
    const int reader = open((Work() / "map.bod").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (full) {
      const int writer = open((Work() / "map.bod").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      const std::string block(4096, 'x');
      while (write(writer, block.data(), block.size()) > 0) {
      }
      close(writer);
    }
    std::thread stalled;
    const auto interrupt = [&](pid_t pid) {
      stalled = std::thread([pid] {
        WaitUntilWaiting(pid);
        kill(pid, SIGINT);
        for (int wait = 0; wait < 100 && !Ended(pid); ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGKILL);
      });
    };
    const Result r =
        Run({"map.xml"}, {.faults = "write[map.bod]:1:stop", .whileStopped = interrupt});
    if (stalled.joinable())
      stalled.join();
    close(reader);
    EXPECT_EQ(r.exitCode, 128 + SIGINT);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_fifo(Work() / "map.bod"));
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
    fs::remove(Work() / "map.bod");
  }
}

// A signal that comes while a failed replacement puts the old files back lets it finish, and
// then ends the run by that signal, after the report of the failure.
TEST_F(Interrupt, SignalDuringTheCleanupOfAFailureEndsTheRunByThatSignal) {
  WriteOldFiles();
  const Result r = Run({"map.xml"}, {.faults = "rename:2:EIO;rename:3:SIGTERM"});
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  EXPECT_EQ(r.err, Report("EFCreateError",
                          "Cannot create file \"" + Full("map.svg") + "\". Input/output error.",
                          Stage::Writer));
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Read("map.svg"), kOldPicture);
  EXPECT_EQ(Listing(), kFiles);
}

// Where links are refused, the copy of the old scene is on the disk before any file is replaced:
// a copy that cannot be flushed stops the run.
TEST_F(Interrupt, SafetyCopyThatCannotBeFlushedStopsTheRunBeforeTheReplacement) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.bod", kOldScene);
  // The first flush is the new scene's, the second the copy's.
  const Result r = Run({"map.xml"}, {.faults = "link:*:EPERM;fsync:2:EIO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, Report("EFCreateError",
                          "Cannot create file \"" + Full("map.bod") + "\". Input/output error.",
                          Stage::Writer));
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

} // namespace

namespace {

using namespace e2e;

// A signal's default may write a core file into the work folder.
void NoCoreFile() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Every signal whose default ends the program ends a run as SIGTERM does, before the replacement,
// between the renames and while the hidden names go; a signal ignored from the start (nohup)
// stays ignored.
TEST_F(Interrupt, EverySignalThatWouldEndTheProgramEndsTheRunAsSigtermDoes) {
  Write("kestrin.ini", kWithPreview);
  ASSERT_EQ(Run({"map.xml"}).exitCode, 0);
  const std::string newPicture = Read("map.svg");
  const struct {
    const char *name;
    int number;
  } signals[] = {{"SIGQUIT", SIGQUIT},     {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1},
                 {"SIGUSR2", SIGUSR2},     {"SIGPIPE", SIGPIPE}, {"SIGXCPU", SIGXCPU},
                 {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGIO", SIGIO},
                 {"SIGPWR", SIGPWR}};
  const struct {
    const char *name;
    std::string rule; // '@' stands for the signal
    bool replaced;
  } windows[] = {
      {"before the replacement", "open[map.xml]:1:@", false},
      {"between the scene's rename and the picture's", "rename:1:@+", false},
      {"while the second names are dropped", "unlink:1:@", true},
  };
  for (const auto &w : windows)
    for (const auto &signal : signals) {
      SCOPED_TRACE(std::string(w.name) + ", " + signal.name);
      WriteOldFiles();
      const Result r =
          Run({"map.xml"}, {.beforeStart = NoCoreFile, .faults = Rule(w.rule, signal.name)});
      EXPECT_EQ(r.exitCode, 128 + signal.number);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Scene("map.bod"), w.replaced ? OneSectorScene("map.xml") : std::string(kOldScene));
      EXPECT_EQ(Read("map.svg"), w.replaced ? newPicture : std::string(kOldPicture));
      EXPECT_EQ(Listing(), kFiles);
    }

  SCOPED_TRACE("a real-time signal between the renames");
  WriteOldFiles();
  const auto realTime = [](pid_t pid) { kill(pid, SIGRTMIN + 1); };
  Result r = Run({"map.xml"}, {.faults = "rename:1:stop+", .whileStopped = realTime});
  EXPECT_EQ(r.exitCode, 128 + SIGRTMIN + 1);
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Read("map.svg"), kOldPicture);
  EXPECT_EQ(Listing(), kFiles);

  // nohup ignores SIGHUP; a shell's background job, SIGQUIT.
  for (const auto &[name, number] : {std::pair{"SIGQUIT", SIGQUIT}, std::pair{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(std::string(name) + " ignored from the start");
    WriteOldFiles();
    static int ignored;
    ignored = number;
    r = Run({"map.xml"}, {.beforeStart = [] { signal(ignored, SIG_IGN); },
                          .faults = "rename:1:" + std::string(name) + "+"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
    EXPECT_EQ(Read("map.svg"), newPicture);
    EXPECT_EQ(Listing(), kFiles);
  }
}

// Standard output that no one reads any more ("kestrin map.xml | head -1") is no reason to stop:
// the scene is written all the same.
TEST_F(Interrupt, ClosedStandardOutputDoesNotKeepTheSceneFromBeingWritten) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.bod", kOldScene);
  const auto closedPipe = [] {
    signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], 1) < 0)
      _exit(127);
    close(ends[0]);
    close(ends[1]);
  };
  const Result r = Run({"map.xml"}, {.beforeStart = closedPipe});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

// A scene or picture that is a FIFO whose reader goes away before the program writes: a write
// error, and the other file stays as it was.
TEST_F(Interrupt, FifoWhoseReaderGoesAwayIsAWriteError) {
  for (const std::string fifo : {"map.bod", "map.svg"}) {
    SCOPED_TRACE(fifo);
    WriteOldFiles();
    const std::string other = fifo == "map.bod" ? "map.svg" : "map.bod";
    fs::remove(Work() / fifo);
    ASSERT_EQ(mkfifo((Work() / fifo).c_str(), 0644), 0);
    const int reader = open((Work() / fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const Result r = Run({"map.xml"}, {.beforeStart = [] { signal(SIGPIPE, SIG_DFL); },
                                       .faults = "write[" + fifo + "]:1:stop",
                                       .whileStopped = [reader](pid_t) { close(reader); }});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Report("EWriteError", "Cannot write file \"" + Full(fifo) + "\". Broken pipe.",
                            Stage::Writer));
    EXPECT_EQ(Read(other), other == "map.bod" ? std::string(kOldScene) : std::string(kOldPicture));
    EXPECT_EQ(Listing(), kFiles);
    fs::remove(Work() / fifo);
  }
}

// OutFile = /dev/stdout with standard output a pipe: the scene goes down the pipe, between the
// console's lines.
TEST_F(Replacement, SceneToStandardOutputThatIsAPipeIsWrittenInPlace) {
  if (OnWindows())
    GTEST_SKIP() << "Windows has no /dev/stdout";
  Write("kestrin.ini", std::string(kOneSectorIni) + "OutFile = /dev/stdout\n");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const Result r = Run({"map.xml"}, {.beforeStart = [&] {
                         if (dup2(ends[1], 1) < 0)
                           _exit(127);
                         close(ends[0]);
                         close(ends[1]);
                       }});
  close(ends[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  const std::string console = DoneConsole("map.xml");
  const std::string beforeDone = console.substr(0, console.size() - 6);
  EXPECT_EQ(MaskStamp(got.substr(std::min(got.size(), beforeDone.size()))),
            OneSectorScene("map.xml") + "Done.\n");
  EXPECT_EQ(got.substr(0, beforeDone.size()), beforeDone);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
}

// Under a stack of 64 KiB (ulimit -s 64).
void SmallStack() {
  const rlimit stack{64 * 1024, 64 * 1024};
  setrlimit(RLIMIT_STACK, &stack);
}

// No buffer of the program lies on the stack: under a small stack the copy of an old scene where
// the file system refuses a second name works.
TEST_F(Interrupt, SmallStackCopiesTheOldSceneWhereLinksAreRefused) {
  WriteOldFiles();
  const Result r = Run({"map.xml"}, {.beforeStart = SmallStack, .faults = "link:*:EPERM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Listing(), kFiles);
}

} // namespace
