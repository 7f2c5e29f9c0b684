// The suite's helper for Windows (windows_files.cpp), run under Wine: what another program or
// the user does to a file.
#pragma once

#include "run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

// KESTRIN_WINDOWS_FILES names the helper; the cases that need it run against kestrin.exe only.
inline std::vector<std::string> WindowsFilesWords(std::vector<std::string> args) {
  args.insert(args.begin(), {WineLauncher(), EnvPath("KESTRIN_WINDOWS_FILES")});
  return args;
}

// Starts the helper in folder with its standard input and output on pipes; in and out get the
// test's ends.
inline pid_t StartWindowsFiles(const fs::path &folder, const std::vector<std::string> &args,
                               int &in, int &out) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
    return -1;
  std::vector<std::string> words = WindowsFilesWords(args);
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0 || dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0)
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  in = input[1];
  out = output[0];
  return pid;
}

inline std::string ReadAll(int fd) {
  std::string text;
  char bytes[4096];
  for (ssize_t got; (got = read(fd, bytes, sizeof bytes)) > 0;)
    text.append(bytes, static_cast<std::size_t>(got));
  return text;
}

// One command of the helper, run to its end: its standard output, CR LF as LF.
inline std::string WindowsFiles(const fs::path &folder, const std::vector<std::string> &args) {
  int in = -1, out = -1;
  const pid_t pid = StartWindowsFiles(folder, args, in, out);
  if (pid < 0)
    return "<the helper did not start>";
  Watchdog watchdog(pid, kRunBoundSeconds);
  close(in);
  const std::string text = ConsoleText(ReadAll(out));
  close(out);
  return WaitBounded(pid, watchdog) == 0 ? text : "<failed> " + text;
}

// Another program that holds something for as long as this lives: a file open with a share mode
// ("hold"), or a folder's turn ("turn").
class HeldFile {
public:
  HeldFile(const fs::path &folder, const std::vector<std::string> &args) {
    pid_ = StartWindowsFiles(folder, args, in_, out_);
    if (pid_ > 0)
      watchdog_ = std::make_unique<Watchdog>(pid_, kHoldBoundSeconds);
    char line[5] = {};
    held_ = pid_ > 0 && read(out_, line, 5) == 5 && std::string(line, 4) == "held";
  }
  HeldFile(const HeldFile &) = delete;
  HeldFile &operator=(const HeldFile &) = delete;
  ~HeldFile() { Close(); }

  bool Held() const { return held_; }
  // The program closes the file and ends.
  void Close() {
    if (pid_ <= 0)
      return;
    close(in_);
    close(out_);
    WaitBounded(pid_, *watchdog_);
    pid_ = -1;
  }

private:
  // It holds the file over a case's runs, each bounded on its own.
  static constexpr unsigned kHoldBoundSeconds = 3 * kRunBoundSeconds;

  std::unique_ptr<Watchdog> watchdog_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool held_ = false;
};

// Another run's turn in a folder, taken as that run would take it, until Release: the folder's
// mutex on Windows (the helper's "turn"), a lock on the folder on Linux.
class HeldTurn {
public:
  explicit HeldTurn(const fs::path &folder) {
    if (OnWindows()) {
      mutex_ = std::make_unique<HeldFile>(folder, std::vector<std::string>{"turn", "."});
      held_ = mutex_->Held();
    } else {
      lock_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      held_ = lock_ >= 0 && flock(lock_, LOCK_EX) == 0;
    }
  }
  HeldTurn(const HeldTurn &) = delete;
  HeldTurn &operator=(const HeldTurn &) = delete;
  ~HeldTurn() { Release(); }

  bool Held() const { return held_; }
  void Release() {
    if (mutex_)
      mutex_->Close();
    if (lock_ >= 0)
      close(lock_);
    lock_ = -1;
  }

private:
  std::unique_ptr<HeldFile> mutex_;
  int lock_ = -1;
  bool held_ = false;
};

} // namespace e2e
