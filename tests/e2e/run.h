// Runs the built program in a fresh folder and reads back its exit code, console and files.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// The bound on every process that the suite starts: a deadlock fails its case in seconds.
inline constexpr unsigned kRunBoundSeconds = 20;

// Kills a process, and the process group that it leads, once it has lived for its bound,
// unless Disarm comes first (call it before the process is waited for, so that its pid cannot
// have gone to another process).
class Watchdog {
public:
  Watchdog(pid_t pid, unsigned seconds)
      : thread_([this, pid, seconds] {
          std::unique_lock lock(mutex_);
          if (!disarmed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            fired_ = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
          }
        }) {}
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;
  ~Watchdog() { Disarm(); }

  // Whether the bound had passed and the process was killed.
  bool Disarm() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        done_ = true;
      }
      disarmed_.notify_one();
      thread_.join();
    }
    return fired_;
  }

private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_; // last: it starts once the rest is made
};

// Waits for a child to end (not stopped) and collects it, killing it at its watchdog's bound.
// The exit code, 128 + the signal that ended it; -1 if it was not there.
inline int WaitBounded(pid_t pid, Watchdog &watchdog) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
    if (errno != EINTR)
      return -1;
  watchdog.Disarm();
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Result {
  pid_t pid = -1; // the program's process id, which names its temporary files
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string exe;                  // relative to the work folder, or absolute; empty: the copy
  rlim_t fileSizeLimit = 0;         // bytes; 0 leaves the limit alone
  bool ignoreFileSizeSignal = true; // false leaves SIGXFSZ to the program itself
  // A run that outlasts this is killed (exit code 128 + 9) and fails its case, instead of
  // stalling the suite; no run of the suite takes a tenth of it, even on two busy cores.
  unsigned hangLimitSeconds = kRunBoundSeconds;
  // Runs in the child, in the work folder, just before the program starts with the same pid.
  std::function<void()> beforeStart;
  // Rules for the fault shim (the syntax heads tests/e2e/fault_shim.cpp); when there are any, the
  // shim is preloaded into the program. The Linux program only: kestrin.exe cannot take it.
  std::string faults;
  // Called with the program's pid each time it stops (a "stop" rule); the program goes on when
  // it returns.
  std::function<void(pid_t)> whileStopped;
};

inline std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const fs::path &path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), std::ssize(text));
}

inline std::string EnvPath(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// The environment of a run, made in the child after beforeStart (whose setenv calls count; the
// suite runs on one thread, so the child may allocate): this process's, and with faults the
// shim in front of the program.
// A sanitizer's runtime refuses to come after a preloaded library unless told to allow it.
inline std::vector<std::string> RunEnvironment(const std::string &faults) {
  std::vector<std::string> environment;
  std::string asanOptions = "ASAN_OPTIONS=";
  for (char **entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    if (!faults.empty() && variable.starts_with("ASAN_OPTIONS="))
      asanOptions = std::string(variable) + ":";
    else if (faults.empty() || !variable.starts_with("LD_PRELOAD="))
      environment.emplace_back(variable);
  }
  if (!faults.empty()) {
    environment.push_back("LD_PRELOAD=" + EnvPath("KESTRIN_FAULT_SHIM"));
    environment.push_back("KESTRIN_FAULTS=" + faults);
    environment.push_back(asanOptions + "verify_asan_link_order=0");
  }
  return environment;
}

// --- the two platforms

// KESTRIN_WINE names the launcher that runs kestrin.exe under Wine, and nothing else.
inline std::string WineLauncher() {
  return EnvPath("KESTRIN_WINE");
}

// KESTRIN_PLATFORM=windows: the program under test is kestrin.exe, and the cases expect the
// rules of Windows.
inline bool OnWindows() {
  return EnvPath("KESTRIN_PLATFORM") == "windows";
}

inline std::string ExeName() {
  return OnWindows() ? "kestrin.exe" : "kestrin";
}

// The Russian Debug warning: UTF-8 on Linux, Windows-1251 on Windows.
inline std::string DebugWarning() {
  return OnWindows()
             ? "Error : \xEE\xF8\xE8\xE1\xEA\xE0 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 \"Debug\":"
             : "Error : ошибка параметра \"Debug\":";
}

// A full path as the program shows it in a message: under Wine the root folder is drive Z:.
inline std::string Shown(const fs::path &path) {
  if (!OnWindows())
    return path.string();
  std::string shown = "Z:" + path.string();
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

// The system's text for an error: Linux's, or Wine's (its texts differ from those of Windows).
inline std::string Reason(std::string_view onLinux, std::string_view underWine) {
  return std::string(OnWindows() ? underWine : onLinux);
}

// The cases compare console lines that end with LF; on Windows every line must end with CR LF.
inline std::string ConsoleText(const std::string &bytes) {
  if (!OnWindows())
    return bytes;
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      ++i;
    else if (bytes[i] == '\r' || bytes[i] == '\n')
      return "<a line end other than CR LF in> " + bytes;
    text += bytes[i];
  }
  return text;
}

// Scene lines end with CR LF.
inline std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines)
    text.append(line).append("\r\n");
  return text;
}

inline std::vector<std::string> SplitCrlf(const std::string &text) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// The fixtures lie beside this source file unless the environment names their folder.
inline fs::path DataDir() {
  const std::string dir = EnvPath("KESTRIN_DATA");
  return dir.empty() ? fs::path(__FILE__).parent_path() / "data" : fs::path(dir);
}

inline constexpr std::string_view kStampMask = "dd-mm-yyyy  hh:nn:ss";

// The generation stamp closes the first line; it is the only part that changes from run to run.
inline std::string MaskStamp(std::string scene) {
  const std::size_t eol = scene.find("\r\n");
  if (eol == std::string::npos || eol < kStampMask.size())
    return scene;
  const std::size_t at = eol - kStampMask.size();
  for (std::size_t i = 0; i < kStampMask.size(); ++i) {
    const char c = scene[at + i], m = kStampMask[i];
    const bool digitPlace = m != '-' && m != ' ' && m != ':';
    if (digitPlace ? (c < '0' || c > '9') : c != m)
      return scene;
  }
  scene.replace(at, kStampMask.size(), kStampMask);
  return scene;
}

// The stage that failed, which the unhandled-error report gives as eight hexadecimal digits.
enum class Stage : unsigned { Driver = 0, Settings = 1, Layout = 2, Map = 3, Writer = 4 };

inline std::string Report(std::string_view kind, std::string_view message, Stage stage) {
  char at[16];
  std::snprintf(at, sizeof at, "%08X", static_cast<unsigned>(stage));
  return "Exception " + std::string(kind) + " in module " + ExeName() + " at " + at + ".\n" +
         std::string(message) + "\n\n";
}

// The console of a run that goes through without a warning.
inline std::string DoneConsole(std::string_view mapArg) {
  return "Loading file " + std::string(mapArg) +
         ". Please wait...\nParse file. Please wait...\nCreate output file...\nDone.\n";
}

inline constexpr std::string_view kHeader =
    "// --- Kestrin X2/X3 v00.14.xml galaxy map scene made by Kestrin ---\r\n"
    "VER: 3;\r\n"
    "P 0; B -1; N Camera01; c { 0x0808; 0; 0; -19818; 0; 0; 32; 0.000000; 1.570796; -1; -1; } "
    "// 0\r\n";

inline std::string Head(std::string_view mapArg) {
  return "// --- Generated from " + std::string(mapArg) + "   " + std::string(kStampMask) + "\r\n" +
         std::string(kHeader);
}

inline constexpr std::string_view kBoxTail = "0.000000; 0.000000; 0.000000; 0.000000; -1; -1; }";
inline constexpr std::string_view kTitleTail = "0.020000; 0.000000; 0.000000; 1.000000; -1; -1; }";

// One sector at column 1, row 1.
inline constexpr std::string_view kMap = R"(<?xml version="1.0"?>
<universe xmlns="XUNIVERS.xsd">
  <o t="1" x="0" y="0" r="2" size="14000000" m="8101" p="-1"/>
</universe>
)";

inline constexpr std::string_view kOneSectorIni = "[system]\nGalaxy = 1, 1\n";

// The scene of a one-sector galaxy under the default modes: its box, no title, no gate.
inline std::string OneSectorScene(std::string_view mapArg, std::string_view blocks = "") {
  return Head(mapArg) +
         Crlf({"// Box",
               "P   2; B  101; N 0101; { 0x2002; -36500;  54000;  7700; " + std::string(kBoxTail),
               "// Titles", "// Gates"}) +
         std::string(blocks);
}

inline constexpr std::string_view kOldScene = "an older scene\r\n";

class Kestrin : public testing::Test {
protected:
  void SetUp() override {
    const std::string exe = EnvPath("KESTRIN_EXE");
    ASSERT_FALSE(exe.empty()) << "KESTRIN_EXE is not set";
    std::string pattern = (fs::temp_directory_path() / "kestrin-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    work_ = root_ / "work";
    fs::create_directory(work_);
    fs::copy_file(exe, work_ / ExeName());
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path &Root() const { return root_; } // holds the work folder and the console files
  const fs::path &Work() const { return work_; }
  void Write(const fs::path &name, std::string_view text) const { WriteFile(work_ / name, text); }
  std::string Read(const fs::path &name) const { return ReadFile(work_ / name); }
  std::string Scene(const fs::path &name) const { return MaskStamp(Read(name)); }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(work_))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Runs the program in the work folder with umask 022; console output goes to files outside it.
  // kestrin.exe is started by the Wine launcher.
  Result Run(const std::vector<std::string> &args, const RunOptions &options = {}) const {
    Result result = Finish(Start(args, options), options);
    // Under load Wine now and then ends a program before it starts, with exit code 1 and not a
    // word; kestrin itself never ends so. Such a start is made once more (beforeStart acts in
    // the child only, so it may be made again; a program stopped on the way may not).
    if (!WineLauncher().empty() && result.exitCode == 1 && result.out.empty() &&
        result.err.empty() && !options.whileStopped)
      result = Finish(Start(args, options), options);
    return result;
  }

  // Start and Finish: Run in two steps, for runs at the same time. Each run's console files are
  // named after console.
  pid_t Start(const std::vector<std::string> &args, const RunOptions &options,
              const std::string &console = "") const {
    const std::string outPath = (root_ / (console + "stdout")).string();
    const std::string errPath = (root_ / (console + "stderr")).string();
    const std::string exe = options.exe.empty() ? "./" + ExeName() : options.exe;
    const std::string program = WineLauncher().empty() ? exe : WineLauncher();
    if (!WineLauncher().empty() && options.fileSizeLimit != 0)
      Run({}, {.exe = exe}); // the Wine server must not start under the limit
    std::vector<std::string> words{program};
    if (!WineLauncher().empty())
      words.push_back(exe);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    if (!options.faults.empty() &&
        (!WineLauncher().empty() || EnvPath("KESTRIN_FAULT_SHIM").empty())) {
      ADD_FAILURE() << "faults need the Linux program and KESTRIN_FAULT_SHIM";
      return -1;
    }
    if (hung_)
      return -1; // an earlier run of the case was killed at its bound; it has failed
    const pid_t pid = fork();
    if (pid == 0) {
      // A group of its own, which the watchdog kills whole (the Wine launcher's processes too).
      setpgid(0, 0);
      if (chdir(work_.c_str()) != 0)
        _exit(127);
      umask(022);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(127);
      if (options.fileSizeLimit != 0) {
        if (options.ignoreFileSizeSignal)
          signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.beforeStart)
        options.beforeStart();
      std::vector<std::string> environment = RunEnvironment(options.faults);
      std::vector<char *> envp;
      for (std::string &variable : environment)
        envp.push_back(variable.data());
      envp.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (pid > 0) {
      setpgid(pid, pid); // before the watchdog can need it, whichever of the two runs first
      watchdogs_[pid] = std::make_unique<Watchdog>(pid, options.hangLimitSeconds);
    }
    return pid;
  }

  Result Finish(pid_t pid, const RunOptions &options, const std::string &console = "") const {
    if (pid < 0)
      return {};
    Result result;
    result.pid = pid;
    const auto watched = watchdogs_.find(pid);
    const std::unique_ptr<Watchdog> watchdog =
        watched == watchdogs_.end() ? nullptr : std::move(watched->second);
    if (watched != watchdogs_.end())
      watchdogs_.erase(watched);
    bool killed = false;
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      if (info.si_code != CLD_STOPPED && info.si_code != CLD_TRAPPED) {
        killed = watchdog && watchdog->Disarm(); // while the pid is still the program's
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
          result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED); // takes the stop, not the end
      // Whatever the callback does, the program goes on, so its watchdog can still end it.
      const struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
      } resume{pid};
      if (options.whileStopped)
        options.whileStopped(pid);
    }
    result.out = ConsoleText(ReadFile(root_ / (console + "stdout")));
    result.err = ConsoleText(ReadFile(root_ / (console + "stderr")));
    if (killed) {
      hung_ = true;
      ADD_FAILURE() << "the run (process " << pid << ") outlasted its bound of "
                    << options.hangLimitSeconds
                    << " s and was killed: a deadlock? No further run of this case starts.\n"
                    << "Its console so far:\n"
                    << result.out << result.err;
    }
    return result;
  }

private:
  fs::path root_;
  fs::path work_;
  mutable std::map<pid_t, std::unique_ptr<Watchdog>> watchdogs_; // of the runs not yet finished
  mutable bool hung_ = false;                                    // a run was killed at its bound
};

// Whether the program has ended or stopped (it is left to be waited for), or waits for another
// run's lock on a folder, as /proc/locks shows it.
inline bool EndedOrWaitingForALock(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid)
    return true;
  std::ifstream locks("/proc/locks");
  const std::string waiter = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find(" -> ") != std::string::npos && line.find(waiter) != std::string::npos)
      return true;
  return false;
}

// Every entry below a folder, with the bytes of its regular files.
inline std::set<std::string> Snapshot(const fs::path &folder) {
  std::set<std::string> entries;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    entries.insert(entry.is_regular_file() ? name + ": " + ReadFile(entry.path()) : name + "/");
  }
  return entries;
}

} // namespace e2e
