// What the players of the Windows program meet: paths outside the ANSI code page, long paths,
// console windows, files that other programs hold. Most cases run against the Linux program
// too, with its rules; those of KestrinOnWindows are rules of kestrin.exe alone.
#include "run.h"
#include "utf16_bytes.h"
#include "windows_files.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Under Wine the locale's character set names the files and the locale picks the code pages:
// C.UTF-8 gives ANSI 1252, ru_RU.UTF-8 gives ANSI 1251. The program, its settings, the map and
// the scene all lie in folders whose names hold Cyrillic and accented Latin letters.
TEST_F(Kestrin, PathsOutsideTheAnsiCodePageWork) {
  struct Case {
    const char *locale;
    std::string outFile;  // on disk, UTF-8; in the settings of kestrin.exe in the ANSI code page
    std::string ansiFile; // the settings' bytes for it: ANSI, or UTF-8
    std::string shownMap; // the map's path in the console and the scene of kestrin.exe
  } cases[] = {
      {"C.UTF-8", "Dossier-é/scène.bod", "Dossier-\xE9\\sc\xE8ne.bod",
       "?????"
       "-\xE9\\map.xml"},
      // Settings saved as UTF-8 name letters that the code page lacks.
      {"C.UTF-8", "Папка-utf8/Сцена.bod", "Папка-utf8\\Сцена.bod",
       "?????"
       "-\xE9\\map.xml"},
      {"ru_RU.UTF-8", "Папка/Сцена.bod", "\xCF\xE0\xEF\xEA\xE0\\\xD1\xF6\xE5\xED\xE0.bod",
       "\xCA\xE0\xF0\xF2\xE0-?\\map.xml"},
  };
  const fs::path locales = KESTRIN_LOCALES;
  const fs::path program = Work() / "Программа-é";
  fs::create_directories(program);
  fs::rename(Work() / ExeName(), program / ExeName());
  fs::create_directories(Work() / "Карта-é");
  WriteFile(Work() / "Карта-é" / "map.xml", kMap);
  const std::string exe = OnWindows() ? "Программа-é\\" + ExeName() : "Программа-é/" + ExeName();
  const std::string map = OnWindows() ? "Карта-é\\map.xml" : "Карта-é/map.xml";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    if (OnWindows() && std::string_view(c.locale) != "C.UTF-8" && !fs::exists(locales / c.locale)) {
      ADD_FAILURE() << "no " << c.locale << " in " << locales;
      continue;
    }
    fs::create_directories(Work() / fs::path(c.outFile).parent_path());
    // Linux takes the settings and shows the paths as they are: UTF-8.
    WriteFile(program / "kestrin.ini", "[system]\nGalaxy = 1, 1\nOutFile = " +
                                           (OnWindows() ? c.ansiFile : c.outFile) + "\n");
    // A Wine server keeps the code pages it started with, so another locale than the suite's
    // C.UTF-8 has a prefix and a server of its own.
    const fs::path prefix = fs::path(WineLauncher()).parent_path().parent_path() / "build-windows" /
                            ("wine-" + std::string(c.locale));
    const Result r = Run({map}, {.exe = exe, .beforeStart = [&] {
                                   setenv("KESTRIN_WINE_LOCALE", c.locale, 1);
                                   setenv("LOCPATH", locales.c_str(), 1);
                                   if (std::string_view(c.locale) != "C.UTF-8")
                                     setenv("KESTRIN_WINEPREFIX", prefix.c_str(), 1);
                                 }});
    const std::string shownMap = OnWindows() ? c.shownMap : map;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, DoneConsole(shownMap));
    EXPECT_EQ(MaskStamp(ReadFile(Work() / c.outFile)), OneSectorScene(shownMap));
  }
}

// Windows limits a plain path to 260 characters; the program asks for longer ones. The scene
// of the second case lies a few characters under the limit, its temporary file beyond it.
TEST_F(Kestrin, LongPathsWork) {
  const std::string part(60, 'd');
  struct Case {
    const char *name;
    fs::path folder;
  } cases[] = {
      {"over 260", fs::path(part) / part / part / part / part},
      {"scene under 260, its temporary file over", ""},
  };
  // Shown(Work() / folder / "m.bod") is 255 characters long.
  const std::size_t room = 255 - Shown(Work() / "x" / "m.bod").size() + 1;
  cases[1].folder = std::string(room, 'e');
  ASSERT_EQ(Shown(Work() / cases[1].folder / "m.bod").size(), 255u);
  Write("kestrin.ini", kOneSectorIni);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(Work() / c.folder);
    WriteFile(Work() / c.folder / "m.xml", kMap);
    std::string arg = (c.folder / "m.xml").string();
    if (OnWindows())
      std::replace(arg.begin(), arg.end(), '/', '\\');
    const Result r = Run({arg});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, DoneConsole(arg));
    EXPECT_EQ(MaskStamp(ReadFile(Work() / c.folder / "m.bod")), OneSectorScene(arg));
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(Work() / c.folder))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"m.bod", "m.xml"}));
  }
}

// The settings lie beside the program, whose own full path may be over 260 characters too.
TEST_F(Kestrin, ProgramInAFolderOverTheLimitFindsItsSettings) {
  const std::string part(60, 'p');
  const fs::path folder = fs::path(part) / part / part / part / part;
  ASSERT_GT(Shown(Work() / folder / ExeName()).size(), 300u);
  fs::create_directories(Work() / folder);
  fs::copy_file(Work() / ExeName(), Work() / folder / ExeName());
  WriteFile(Work() / folder / "kestrin.ini", kOneSectorIni);
  Write("m.xml", kMap);
  const Result r = Run({"m.xml"}, {.exe = (Work() / folder / ExeName()).string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, DoneConsole("m.xml"));
  EXPECT_EQ(Scene("m.bod"), OneSectorScene("m.xml"));
}

// Two new files whose names the ANSI code page shows alike ("??.bod") are two files: the
// outputs are compared by their names as the file system holds them.
TEST_F(Kestrin, OutputsWhoseNamesTheCodePageShowsAlikeAreTwoFiles) {
  Write("kestrin.ini", std::string(kOneSectorIni) + "OutFile = Аб.bod\nPreview = Вг.bod\n");
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(MaskStamp(Read("Аб.bod")), OneSectorScene("map.xml"));
  EXPECT_TRUE(Read("Вг.bod").starts_with("<?xml"));
}

// What a terminal of its own shows while the program runs there. Under Wine a program started on
// a terminal gets a console of that terminal, the one a window opened by Explorer gives it. Enter
// answers the prompt once it shows; a run that shows nothing for its bound is ended.
struct TerminalRun {
  std::string shown;
  bool prompted = false;
  int exitCode = -1;
};

TerminalRun RunOnTerminal(const fs::path &folder, std::vector<std::string> words,
                          const std::function<void()> &whenPrompted = {}) {
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0)
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0)
    return run;
  // The program drops what was typed before it waits, so Enter is pressed again until it ends.
  constexpr std::string_view prompt = "Press Enter to close this window.";
  for (int quiet = 0;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, run.prompted ? 200 : kRunBoundSeconds * 1000) <= 0) {
      if (!run.prompted || ++quiet == kRunBoundSeconds * 5) {
        kill(pid, SIGKILL);
        break;
      }
      if (write(terminal, "\r", 1) != 1)
        break;
      continue;
    }
    char bytes[4096];
    const ssize_t got = read(terminal, bytes, sizeof bytes);
    if (got <= 0)
      break; // the program has ended and closed the terminal
    run.shown.append(bytes, static_cast<std::size_t>(got));
    if (!run.prompted && run.shown.find(prompt) != std::string::npos) {
      run.prompted = true;
      if (whenPrompted)
        whenPrompted();
    }
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid)
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(terminal);
  return run;
}

// Alone in its console (a map dragged onto kestrin.exe) the program waits for Enter after its
// last line, whatever the outcome; started from a console that others share (cmd), or on Linux,
// it never waits.
TEST_F(Kestrin, WindowOfItsOwnWaitsForEnterAndNoOtherDoes) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  const std::string exe = (Work() / ExeName()).string();
  struct Case {
    const char *name;
    std::vector<std::string> words;
    bool prompted;
    int exitCode;
    std::string last; // the last line before the prompt, or the last line
  } cases[] = {
      {"a run alone", {exe, "map.xml"}, OnWindows(), 0, "Done."},
      {"a failed run alone", {exe, "nothing.xml"}, OnWindows(), 1, "Error : file not found."},
      {"the usage alone", {exe}, OnWindows(), 0, "  Use :   " + ExeName() + " <universe_xmap.xml>"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (OnWindows())
    all.push_back({"a run from cmd", {"cmd", "/c", exe, "map.xml"}, false, 0, "Done."});
  for (Case &c : all) {
    SCOPED_TRACE(c.name);
    if (OnWindows())
      c.words.insert(c.words.begin(), WineLauncher());
    const TerminalRun run = RunOnTerminal(Work(), c.words);
    EXPECT_EQ(run.prompted, c.prompted) << run.shown;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.shown;
    // A console draws its own cursor codes; the lines themselves come through as written.
    EXPECT_NE(run.shown.find(c.last), std::string::npos) << run.shown;
  }
  EXPECT_EQ(MaskStamp(Read("map.bod")), OneSectorScene("map.xml"));
}

// Ctrl-C while the run waits for another run's turn in its folder (before it replaces anything)
// ends it at once, as the signal or the console's Ctrl-C ends a program, and changes nothing.
TEST_F(Kestrin, CtrlCWhileWaitingForTheTurnEndsTheRunAtOnce) {
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  Write("map.bod", kOldScene);
  HeldTurn turn(Work());
  ASSERT_TRUE(turn.Held());
  const RunOptions bounded{.hangLimitSeconds = 20};
  const pid_t pid = Start({"map.xml"}, bounded);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < until) {
    waiting = ReadFile(Root() / "stderr").starts_with("Waiting for another run");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waiting) << ReadFile(Root() / "stderr");
  // Under Wine the signal is the console's Ctrl-C of the program.
  kill(pid, SIGINT);
  const Result r = Finish(pid, bounded);
  turn.Release();
  // STATUS_CONTROL_C_EXIT, of which the exit code keeps the low byte.
  EXPECT_EQ(r.exitCode, OnWindows() ? 0x3A : 128 + SIGINT);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\nParse file. Please wait...\n"
                   "Create output file...\n");
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

// A settings file whose size the system gives as 0 when it is opened, as a file of /proc, is read
// to its end, as one that grows while it is read.
TEST_F(Kestrin, SettingsFileIsReadToItsEndWhateverItsSizeWhenOpened) {
  Write("map.xml", kMap);
  // The settings are the environment of a process of the test: "K=" is a line of its own, and the
  // NUL that ends the variable closes a comment.
  std::string variable = "K=\n" + std::string(kOneSectorIni) + "OutFile = proc.bod\n;";
  const pid_t holder = fork();
  if (holder == 0) {
    char *const argv[] = {const_cast<char *>("sleep"), const_cast<char *>("60"), nullptr};
    char *const envp[] = {variable.data(), nullptr};
    execve("/bin/sleep", argv, envp);
    _exit(127);
  }
  ASSERT_GT(holder, 0);
  const fs::path environment = "/proc/" + std::to_string(holder) + "/environ";
  for (int tries = 0; tries < 2000 && ReadFile(environment) != variable + '\0'; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(fs::file_size(environment), 0u);
  fs::create_symlink(environment, Work() / "kestrin.ini");
  const Result r = Run({"map.xml"});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(Scene("proc.bod"), OneSectorScene("map.xml"));
}

// In a console window every letter shows as meant: a path that the ANSI code page cannot hold
// and the Russian Debug warning (which a redirected run writes in Windows-1251).
TEST_F(Kestrin, ConsoleWindowShowsEveryLetter) {
  Write("kestrin.ini", std::string(kOneSectorIni) + "Debug = abc\n");
  fs::create_directories(Work() / "Карта-é");
  WriteFile(Work() / "Карта-é" / "map.xml", kMap);
  const std::string map = OnWindows() ? "Карта-é\\map.xml" : "Карта-é/map.xml";
  std::vector<std::string> words{(Work() / ExeName()).string(), map};
  if (OnWindows())
    words.insert(words.begin(), WineLauncher());
  const TerminalRun run = RunOnTerminal(Work(), words);
  EXPECT_EQ(run.exitCode, 0) << run.shown;
  EXPECT_NE(run.shown.find("Loading file " + map + ". Please wait..."), std::string::npos)
      << run.shown;
  EXPECT_NE(run.shown.find("Error : ошибка параметра \"Debug\": abc"), std::string::npos)
      << run.shown;
}

// What another program or the user does to the files of kestrin.exe, with the suite's helper.
class KestrinOnWine : public Kestrin {
protected:
  void SetUp() override {
    if (!OnWindows())
      GTEST_SKIP() << "Windows' own rules; the Linux program has its cases in outputs_test.cpp";
    Kestrin::SetUp();
    ASSERT_FALSE(EnvPath("KESTRIN_WINDOWS_FILES").empty()) << "KESTRIN_WINDOWS_FILES is not set";
    Write("map.xml", kMap);
  }
  std::string Full(const std::string &name) const { return Shown(Work() / name); }
};

// The game or an editor may hold the scene open: no rename can replace it then, with delete
// sharing or without, and a second name of it could not be removed until that program closes it.
// The run refuses before it makes any name.
TEST_F(KestrinOnWine, FileThatAnotherProgramHoldsOpenIsRefusedAndLeavesNoName) {
  constexpr std::string_view oldPicture = "<svg>an older picture</svg>\n";
  struct Case {
    const char *held;
    std::vector<std::string> how; // the helper's command
  } cases[] = {
      {"map.bod", {"hold", "none"}},       {"map.bod", {"hold", "read"}},
      {"map.bod", {"hold", "read-write"}}, {"map.svg", {"hold", "read-write"}},
      {"map.bod", {"hold", "all"}},        {"map.svg", {"hold", "all"}},
  };
  Write("kestrin.ini", std::string(kOneSectorIni) + "Preview = map.svg\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.held) + " " + c.how.back());
    Write("map.bod", kOldScene);
    Write("map.svg", oldPicture);
    std::vector<std::string> command = c.how;
    command.push_back(c.held);
    HeldFile held(Work(), command);
    ASSERT_TRUE(held.Held());
    const Result r = Run({"map.xml"});
    // While the file is held, nothing of the run's is left in the folder.
    EXPECT_EQ(Listing(),
              (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.svg", "map.xml"}));
    held.Close();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Report("EFCreateError",
                            "Cannot create file \"" + Full(c.held) +
                                "\". Another program has this file open.",
                            Stage::Writer));
    EXPECT_EQ(Read("map.bod"), kOldScene);
    EXPECT_EQ(Read("map.svg"), oldPicture);
  }
}

// A program that writes the map or the settings (an editor, the game's own tools) may hold it open
// meanwhile, sharing reading: the run reads them all the same.
TEST_F(KestrinOnWine, InputsThatAnotherProgramHoldsOpenForWritingAreRead) {
  Write("kestrin.ini", kOneSectorIni);
  for (const char *held : {"map.xml", "kestrin.ini"}) {
    SCOPED_TRACE(held);
    fs::remove(Work() / "map.bod");
    HeldFile holder(Work(), {"hold-for-writing", "read", held});
    ASSERT_TRUE(holder.Held());
    const Result r = Run({"map.xml"});
    holder.Close();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, DoneConsole("map.xml"));
    EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  }
}

// A Ctrl-C on the console of kestrin.exe, sent by the suite's helper (its "ctrl-c" command),
// which starts the program on a console of its own and tells how it ended.
class ConsoleCtrlC {
public:
  // Starts kestrin.exe with args in folder; its console goes to the files out and err.
  ConsoleCtrlC(const fs::path &folder, const fs::path &out, const fs::path &err,
               const std::vector<std::string> &args) {
    std::vector<std::string> command{"ctrl-c", Shown(out), Shown(err), ExeName()};
    command.insert(command.end(), args.begin(), args.end());
    pid_ = StartWindowsFiles(folder, command, in_, out_);
    if (pid_ <= 0)
      return;
    watchdog_ = std::make_unique<Watchdog>(pid_, kRunBoundSeconds);
    char line[8] = {};
    started_ = read(out_, line, 8) == 8 && std::string(line, 8) == "started\n";
  }
  ConsoleCtrlC(const ConsoleCtrlC &) = delete;
  ConsoleCtrlC &operator=(const ConsoleCtrlC &) = delete;
  ~ConsoleCtrlC() { Press(); }

  bool Started() const { return started_; }
  // Sends the Ctrl-C; how the program ended ("exit 0xC000013A"), or "" if the helper failed.
  std::string Press() {
    if (pid_ <= 0)
      return "";
    std::string ended;
    if (write(in_, "\n", 1) == 1)
      ended = ReadAll(out_);
    close(in_);
    close(out_);
    if (WaitBounded(pid_, *watchdog_) != 0)
      ended = "<the helper failed> " + ended;
    pid_ = -1;
    return ended;
  }

private:
  std::unique_ptr<Watchdog> watchdog_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool started_ = false;
};

// Ctrl-C while the run waits for its turn in the folder, which another run holds, ends it at once:
// nothing of the run's is left, and it replaces nothing once the turn frees. The default handler
// ends it, with STATUS_CONTROL_C_EXIT on Windows and exit code 0 under Wine.
TEST_F(KestrinOnWine, CtrlCWhileTheRunWaitsForItsTurnEndsItAndChangesNothing) {
  constexpr std::string_view oldPicture = "<svg>an older picture</svg>\n";
  Write("kestrin.ini", std::string(kOneSectorIni) + "Preview = map.svg\n");
  Write("map.bod", kOldScene);
  Write("map.svg", oldPicture);
  // The folder's files but the program, whose bytes would fill a failure's report.
  const auto files = [this] {
    std::set<std::string> entries = Snapshot(Work());
    std::erase_if(entries, [](const std::string &entry) { return entry.starts_with(ExeName()); });
    return entries;
  };
  const std::set<std::string> before = files();
  HeldFile turn(Work(), {"turn", "."});
  ASSERT_TRUE(turn.Held());
  const fs::path out = Root() / "stdout", err = Root() / "stderr";
  ConsoleCtrlC run(Work(), out, err, {"map.xml"});
  ASSERT_TRUE(run.Started());
  const std::string waiting =
      "Waiting for another run of Kestrin writing in \"" + Shown(Work()) + "\".\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
  while (ConsoleText(ReadFile(err)) != waiting && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(ConsoleText(ReadFile(err)), waiting);
  const std::string ended = run.Press();
  EXPECT_TRUE(ended == "exit 0xC000013A\n" || ended == "exit 0x0\n") << ended;
  EXPECT_EQ(ConsoleText(ReadFile(out)), "Loading file map.xml. Please wait...\n"
                                        "Parse file. Please wait...\n"
                                        "Create output file...\n"
                                        "Create preview file...\n");
  EXPECT_EQ(ConsoleText(ReadFile(err)), waiting);
  EXPECT_EQ(files(), before);
  turn.Close();
  EXPECT_EQ(files(), before);
}

// A map of 24 x 20 sectors with 100 gates each, whose picture (some 30 MB) takes the run a while
// to write under its hidden name.
std::string MapOfALargePicture() {
  std::string map = "<?xml version=\"1.0\"?>\n<universe xmlns=\"XUNIVERS.xsd\">\n";
  for (int x = 0; x < 24; ++x)
    for (int y = 0; y < 20; ++y) {
      map += "<o t=\"1\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
             "\" r=\"2\" size=\"14000000\" m=\"8101\" p=\"-1\">";
      for (int gate = 0; gate < 100; ++gate)
        map += "<o t=\"18\" s=\"" + std::to_string(gate % 4) + "\" gid=\"" +
               std::to_string(gate % 4) + "\" gx=\"" + std::to_string((x + 1) % 24) + "\" gy=\"" +
               std::to_string(y) + "\" gs=\"0\" gtid=\"0\"/>";
      map += "</o>\n";
    }
  return map + "</universe>\n";
}

// Ctrl-C while the run writes its files under hidden names: the run puts every file back as it
// was and ends as a Ctrl-C ends a program (STATUS_CONTROL_C_EXIT), without a word. The Ctrl-C is
// sent once the first hidden name shows; a run that was through before it came (the new files
// stand, exit code 0) is made again, up to five times.
TEST_F(KestrinOnWine, CtrlCWhileTheRunReplacesFilesPutsEveryFileBack) {
  constexpr std::string_view oldPicture = "<svg>an older picture</svg>\n";
  Write("map.xml", MapOfALargePicture());
  Write("kestrin.ini", "[system]\nGalaxy = 24, 20\nTitle = All\nGate = All\nPreview = map.svg\n");
  const auto files = [this] {
    std::set<std::string> entries = Snapshot(Work());
    std::erase_if(entries, [](const std::string &entry) {
      return entry.starts_with(ExeName()) || entry.starts_with("map.xml");
    });
    return entries;
  };
  const auto hidden = [this] {
    const std::set<std::string> names = Listing();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string &name) { return name.starts_with(".kestrin-"); });
  };
  const fs::path out = Root() / "stdout", err = Root() / "stderr";
  std::string ended;
  for (int attempt = 0; attempt < 5; ++attempt) {
    Write("map.bod", kOldScene);
    Write("map.svg", oldPicture);
    const std::set<std::string> before = files();
    ConsoleCtrlC run(Work(), out, err, {"map.xml"});
    ASSERT_TRUE(run.Started());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
    while (!hidden() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = run.Press();
    if (ended == "exit 0x0\n" && Read("map.svg") != oldPicture)
      continue; // through before the Ctrl-C came
    EXPECT_EQ(ended, "exit 0xC000013A\n");
    EXPECT_EQ(ConsoleText(ReadFile(out)), "Loading file map.xml. Please wait...\n"
                                          "Parse file. Please wait...\n"
                                          "Create output file...\n"
                                          "Create preview file...\n");
    EXPECT_EQ(ConsoleText(ReadFile(err)), "");
    EXPECT_EQ(files(), before);
    return;
  }
  ADD_FAILURE() << "each of five runs was through before its Ctrl-C came, or took no notice of it";
}

// As a replaced file keeps its mode on Linux.
TEST_F(KestrinOnWine, ReplacedFilesKeepTheirHiddenAndSystemAttributes) {
  Write("kestrin.ini", std::string(kOneSectorIni) + "Preview = map.svg\n");
  Write("map.bod", kOldScene);
  Write("map.svg", "<svg>an older picture</svg>\n");
  ASSERT_EQ(WindowsFiles(Work(), {"set-attributes", "26", "map.bod"}), "");
  ASSERT_EQ(WindowsFiles(Work(), {"set-attributes", "22", "map.svg"}), "");
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(WindowsFiles(Work(), {"attributes", "map.bod"}), "0x26\n");
  EXPECT_EQ(WindowsFiles(Work(), {"attributes", "map.svg"}), "0x22\n");
}

} // namespace

namespace {

using namespace e2e;

// Values read from a settings file saved as UTF-8 or "Unicode" show as written in a console
// window, as paths do, and so do the paths in a report; a redirected run gets them in the ANSI
// code page (1252 under Wine's C.UTF-8, "?" for a letter it lacks), the report in the OEM one
// (437). The Linux program shows and writes UTF-8.
TEST_F(Kestrin, ConsoleWindowShowsTheLettersOfSettingsValuesAndOfPathsInReports) {
  struct Case {
    const char *name;
    std::string settings;
    std::string map;      // the map's file, in the work folder
    std::string shown;    // a part of what a console window shows
    std::string out, err; // a redirected run's output on Linux
    std::string outOnWindows, errOnWindows;
  } cases[] = {
      {"a Debug value and a standard map section from a UTF-8 file",
       "[system]\nGalaxy = 1, 1\nDebug = caféж\nStdMap = Карта\n", "map.xml",
       "Error into section Карта, str = 01 : \"\"",
       "Loading file map.xml. Please wait...\n" + DebugWarning() +
           " caféж\n\nError : Error into section Карта, str = 01 : \"\"\n",
       "",
       "Loading file map.xml. Please wait...\n" + DebugWarning() +
           " caf\xE9?\n\nError : Error into section ?????, str = 01 : \"\"\n",
       ""},
      {"a TtlRotate value from a UTF-16 file", utf16::FromUtf8("[system]\nTtlRotate = caféж\n"),
       "map.xml", "'caféж' is not a valid floating point value.",
       "Loading file map.xml. Please wait...\n",
       Report("EConvertError", "'caféж' is not a valid floating point value.", Stage::Settings),
       "Loading file map.xml. Please wait...\n",
       Report("EConvertError", "'caf\x82?' is not a valid floating point value.", Stage::Settings)},
      {"the path of a malformed map", std::string(kOneSectorIni), "карта.xml",
       "Bad XML in \"карта.xml\" at line 1", "Loading file карта.xml. Please wait...\n",
       Report("EXmlError",
              "Bad XML in \"карта.xml\" at line 1, column 2: Could not determine tag type.",
              Stage::Map),
       "Loading file ?????.xml. Please wait...\n",
       Report("EXmlError",
              "Bad XML in \"?????.xml\" at line 1, column 2: Could not determine tag type.",
              Stage::Map)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("kestrin.ini", c.settings);
    Write(c.map, c.map == "map.xml" ? std::string(kMap) : std::string("<>"));
    const Result r = Run({c.map});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, OnWindows() ? c.outOnWindows : c.out);
    EXPECT_EQ(r.err, OnWindows() ? c.errOnWindows : c.err);
    std::vector<std::string> words{(Work() / ExeName()).string(), c.map};
    if (OnWindows())
      words.insert(words.begin(), WineLauncher());
    const TerminalRun run = RunOnTerminal(Work(), words);
    EXPECT_EQ(run.exitCode, 1) << run.shown;
    EXPECT_NE(run.shown.find(c.shown), std::string::npos) << run.shown;
  }
}

// The full path in a report of a file that cannot be created keeps its letters in a console
// window.
TEST_F(Kestrin, ConsoleWindowShowsTheLettersOfAPathThatCannotBeCreated) {
  Write("map.xml", kMap);
  fs::create_directory(Work() / "Карта");
  Write("Карта/u.xml", kMap);
  std::vector<std::string> words{(Work() / ExeName()).string(), "map.xml"};
  if (OnWindows())
    words.insert(words.begin(), WineLauncher());
  // A folder that is not there, and a scene that is a file the run reads.
  for (const std::string &outFile : {"Папка/x.bod", "Карта/u.xml"}) {
    SCOPED_TRACE(outFile);
    Write("kestrin.ini", std::string(kOneSectorIni) + "OutFile = " + outFile + "\n");
    words.back() = outFile.starts_with("Карта") ? "Карта/u.xml" : "map.xml";
    const TerminalRun run = RunOnTerminal(Work(), words);
    EXPECT_EQ(run.exitCode, 1) << run.shown;
    std::string shown = outFile;
    if (OnWindows())
      std::replace(shown.begin(), shown.end(), '/', '\\');
    EXPECT_NE(run.shown.find(shown + "\""), std::string::npos) << run.shown;
  }
}

// --- rules that only the Windows program has

class KestrinOnWindows : public Kestrin {
protected:
  void SetUp() override {
    if (!OnWindows())
      GTEST_SKIP() << "a rule of kestrin.exe";
    Kestrin::SetUp();
  }
};

// The folder's turn goes with the run's last file, not with the process: a window that waits for
// Enter holds none, and another run that writes in that folder goes on at once. A third program
// keeps the turn's mutex open meanwhile, as a run that is about to wait for it does.
TEST_F(KestrinOnWindows, WindowThatWaitsForEnterHoldsNoTurn) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("other.xml", kMap);
  HeldFile turn(Work(), {"open-turn", "."});
  ASSERT_TRUE(turn.Held());
  Result other;
  const TerminalRun run =
      RunOnTerminal(Work(), {WineLauncher(), (Work() / ExeName()).string(), "map.xml"},
                    [&] { other = Run({"other.xml"}, {.hangLimitSeconds = 20}); });
  EXPECT_TRUE(run.prompted) << run.shown;
  EXPECT_EQ(run.exitCode, 0) << run.shown;
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_EQ(other.err, "");
  EXPECT_EQ(other.out, DoneConsole("other.xml"));
  EXPECT_EQ(Scene("other.bod"), OneSectorScene("other.xml"));
}

// Windows compares names without regard to letter case: a scene and a picture whose paths differ
// only so are one file, even where the folder is not there to ask.
TEST_F(KestrinOnWindows, OutputsWhosePathsDifferInLetterCaseAloneAreOneFile) {
  Write("kestrin.ini", std::string(kOneSectorIni) + "OutFile = nof\\s.bod\nPreview = NOF\\S.BOD\n");
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, Report("EFCreateError",
                          "Cannot create file \"" + Shown(Work() / "NOF" / "S.BOD") +
                              "\". The run writes another file to this path.",
                          Stage::Writer));
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
}

TEST_F(KestrinOnWindows, SettingsBesideTheExeAreFoundWhenStartedFromAnotherFolder) {
  // Started by its Windows path from the work folder, whose own kestrin.ini is not read.
  const fs::path tools = Work() / "Game Tools";
  fs::create_directory(tools);
  fs::copy_file(Work() / ExeName(), tools / ExeName());
  Write("Game Tools/kestrin.ini", kOneSectorIni);
  Write("kestrin.ini", "[system]\nGalaxy = 12\n");
  Write("map.xml", kMap);
  const RunOptions byWindowsPath{.exe = Shown(tools / ExeName())};
  const Result r = Run({"map.xml"}, byWindowsPath);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("map.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  EXPECT_TRUE(
      Run({}, byWindowsPath).out.ends_with("  Use :   kestrin.exe <universe_xmap.xml>\n\n"));
}

TEST_F(KestrinOnWindows, MapPathWithDriveLetterAndBackslashesGetsTheSceneBesideIt) {
  const std::string work = Shown(Work());
  struct Case {
    std::string map;   // as typed
    fs::path folder;   // of the map and the scene, inside the work folder
    std::string scene; // file name
  } cases[] = {
      {work + "\\maps\\galaxy.v2\\universe", "maps/galaxy.v2", "universe.bod"},
      {work + "\\maps\\galaxy.v2\\map.xml", "maps/galaxy.v2", "map.bod"},
      {"maps\\galaxy.v2\\map.v1.xml", "maps/galaxy.v2", "map.v1.bod"},
      {"Z:map.xml", ".", "map.bod"}, // the current folder of drive Z:
  };
  Write("kestrin.ini", kOneSectorIni);
  fs::create_directories(Work() / "maps" / "galaxy.v2");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.map);
    const fs::path folder = Work() / c.folder;
    const std::string mapName = c.map.substr(c.map.find_last_of("\\:") + 1);
    WriteFile(folder / mapName, kMap);
    const Result r = Run({c.map});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Loading file " + c.map + ". Please wait...\n" +
                         "Parse file. Please wait...\n"
                         "Create output file...\n"
                         "Done.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(MaskStamp(ReadFile(folder / c.scene)), OneSectorScene(c.map));
    std::set<std::string> names, expected{mapName, c.scene};
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    if (c.folder == ".")
      expected.insert({ExeName(), "kestrin.ini", "maps"});
    EXPECT_EQ(names, expected) << "no temporary file stays";
    fs::remove(folder / mapName);
    fs::remove(folder / c.scene);
  }
}

TEST_F(KestrinOnWindows, ReadOnlySceneFileIsReportedAndLeftAsItWas) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  Write("map.bod", kOldScene);
  // Wine shows a file without write permission as read-only.
  fs::permissions(Work() / "map.bod",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n"
                   "Parse file. Please wait...\n"
                   "Create output file...\n");
  EXPECT_EQ(r.err,
            Report("EFCreateError",
                   "Cannot create file \"" + Shown(Work() / "map.bod") + "\". Access denied.",
                   Stage::Writer));
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

// Under Wine's C.UTF-8 the ANSI code page is 1252 and the OEM one 437: "é" is E9 in the one
// and 82 in the other; the files on disk carry UTF-8 names.
TEST_F(KestrinOnWindows, TextsAreInTheAnsiCodePage) {
  Write("kestrin.ini", kOneSectorIni);
  Write("\u00E9t\u00E9.xml", kMap);
  const Result r = Run({"\u00E9t\u00E9.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole("\xE9t\xE9.xml"));
  EXPECT_EQ(Scene("\u00E9t\u00E9.bod"), OneSectorScene("\xE9t\xE9.xml"));
}

TEST_F(KestrinOnWindows, ReportIsInTheOemCodePageAndTheConsoleInTheAnsiOne) {
  Write("kestrin.ini", "[system]\nDebug = \xE9t\xE9\nTtlRotate = 1\xE9\n");
  Write("map.xml", kMap);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n" + DebugWarning() + " \xE9t\xE9\n");
  EXPECT_EQ(r.err, Report("EConvertError", "'1\x82' is not a valid floating point value.",
                          Stage::Settings));
}

} // namespace
