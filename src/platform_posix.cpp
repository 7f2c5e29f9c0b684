// The platform calls on Linux and other POSIX systems.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Older C libraries lack the name; kernels before 5.14 refuse the request.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace ks {

namespace {

int Fd(FileHandle file) {
  return static_cast<int>(file);
}

SysError Errno() {
  return static_cast<SysError>(errno);
}

} // namespace

// --- the process and its console

const std::string_view ConsoleLineEnd = "\n";
const std::string_view PathSeparators = "/";
const bool SlashHelp = false; // "/?" is a path

// A file size limit makes write fail with EFBIG instead of killing the run mid-file.
void PreparePlatform() {
  signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> CommandLine(int argc, char **argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::string DebugWarningText() {
  return "Error : ошибка параметра \"Debug\":";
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

std::string TextFromDebugWarning(std::string_view text) {
  return std::string(text);
}

void WriteStandard(StdStream stream, std::string_view bytes, std::string_view) {
  std::FILE *file = stream == StdStream::Output ? stdout : stderr;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

// A terminal stays open after the program ends.
TConsoleState OwnConsole() {
  return {};
}

void WaitForEnter() {}

std::string ExePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("kestrin") : self.string();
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

// --- paths and files

std::string FullPath(const std::string &path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

std::string SystemText(SysError error) {
  return std::strerror(static_cast<int>(error));
}

bool IsNameTaken(SysError error) {
  return error == EEXIST;
}

bool IsNotFound(SysError error) {
  return error == ENOENT;
}

bool IsExistingFile(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Exists(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Non-blocking, so that opening a FIFO cannot stall the run.
SysError OpenForReading(const std::string &path, FileHandle &file, std::uint64_t &size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Errno();
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const SysError error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return error;
  }
  file = fd;
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

SysError ReadAt(FileHandle file, char *into, std::size_t size, std::uint64_t offset,
                std::size_t &got) {
  for (;;) {
    const ssize_t read = pread(Fd(file), into, size, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR)
      continue;
    if (read < 0)
      return Errno();
    got = static_cast<std::size_t>(read);
    return 0;
  }
}

// Created with 0666 so that the umask gives the mode of any new file.
SysError CreateNewFile(const std::string &path, FileHandle &file) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return Errno();
  file = fd;
  return 0;
}

SysError WriteSome(FileHandle file, const char *bytes, std::size_t size, std::size_t &written) {
  for (;;) {
    const ssize_t count = write(Fd(file), bytes, size);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return Errno();
    if (count == 0)
      return ENOSPC;
    written = static_cast<std::size_t>(count);
    return 0;
  }
}

SysError FlushToDisk(FileHandle file) {
  return fsync(Fd(file)) == 0 ? 0 : Errno();
}

SysError CloseFile(FileHandle file) {
  return close(Fd(file)) == 0 ? 0 : Errno();
}

std::string WriteTarget(const std::string &path, bool &inPlace) {
  char resolved[PATH_MAX];
  const std::string target = realpath(path.c_str(), resolved) ? resolved : path;
  struct stat info {};
  inPlace = stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  return target;
}

// Opened non-blocking so that a FIFO without a reader fails at once; then blocking again, so
// that a slow reader gets every byte.
SysError OpenInPlace(const std::string &target, FileHandle &file) {
  const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Errno();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file = fd;
  return 0;
}

SysError CheckReplaceable(const std::string &) {
  return 0;
}

SysError MakeSecondName(const std::string &existing, const std::string &name) {
  return link(existing.c_str(), name.c_str()) == 0 ? 0 : Errno();
}

SysError RenameOver(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : Errno();
}

void RemoveFile(const std::string &path) {
  unlink(path.c_str());
}

// --- memory for a map and its tree

// Backed by memory only where written.
char *ReserveArena(std::size_t size) {
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<char *>(block);
}

void ReleaseArena(char *arena, std::size_t size) {
  munmap(arena, size);
}

// Pages come on first write.
bool CommitArena(char *, std::size_t) {
  return true;
}

void PreferHugePages(char *at, std::size_t size, bool huge) {
  madvise(at, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

// A system that cannot back pages ahead (before Linux 5.14) leaves them to the parser.
bool Prefault(char *at, std::size_t size) {
  return madvise(at, size, MADV_POPULATE_WRITE) == 0;
}

} // namespace ks
