// The process and its console on Linux and other POSIX systems.
#include "interrupt_posix.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace ks {

// --- the process and its console

const std::string_view ConsoleLineEnd = "\n";
const std::string_view PathSeparators = "/";
const bool SlashHelp = false; // "/?" is a path

// A terminal takes the bytes as they are.
void PreparePlatform() {}

std::vector<std::string> CommandLine(int argc, char **argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::string ErrorStreamText(std::string_view text) {
  return std::string(text);
}

std::string AnsiText(std::string_view utf8) {
  return std::string(utf8);
}

std::string TextFromAnsi(std::string_view ansi) {
  return std::string(ansi);
}

std::string RussianText(std::string_view utf8) {
  return std::string(utf8);
}

SysError WriteStandard(StdStream stream, std::string_view bytes, std::string_view) {
  std::FILE *file = stream == StdStream::Output ? stdout : stderr;
  // A closed standard output ("kestrin map.xml | head -1") does not stop the run.
  const int error = WithoutPipeSignal([&] {
    const bool put = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fflush(file) == 0 && put ? 0 : errno != 0 ? errno : EIO;
  });
  std::clearerr(file);
  return error == EPIPE ? 0 : static_cast<SysError>(error);
}

// A terminal stays open after the program ends.
TConsoleState OwnConsole() {
  return {};
}

void WaitForEnter() {}

// A terminal's program has no desktop of its own to ask.
bool OpenWithDefaultProgram(const std::string &) {
  return false;
}

const std::string_view ProgramName = "kestrin";

SysError ExePath(std::string &path) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return static_cast<SysError>(error.value());
  if (!self.is_absolute())
    return ENOENT;
  path = self.string();
  return 0;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

unsigned long ProcessId() {
  return static_cast<unsigned long>(getpid());
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}
} // namespace ks
