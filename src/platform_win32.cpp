// The platform calls on Windows.
#include "platform.h"

#include "interrupt.h"

#include <algorithm>
#include <csignal>
#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace ks {

namespace {

HANDLE Handle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

// ReadFile and WriteFile take a 32-bit count.
DWORD Chunk(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

} // namespace

// --- the process and its console

const std::string_view ConsoleLineEnd = "\r\n";
const std::string_view PathSeparators = "\\/:"; // "C:x.bod" lies in the folder "C:"

// Binary mode: every line brings its own CR LF, and no byte may change on its way out. No
// system dialog may hold up a run (a drive without a disk, a crash): the console says it all.
void PreparePlatform() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> CommandLine(int argc, char **argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

// The Russian text in Windows-1251, its own code page, whatever the system's code page is.
std::string DebugWarningText() {
  return "Error : \xEE\xF8\xE8\xE1\xEA\xE0 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 \"Debug\":";
}

// The console shows the error stream in the OEM code page; the texts are in the ANSI one.
std::string ErrorStreamText(std::string_view text) {
  std::string oem(text);
  if (!oem.empty())
    CharToOemBuffA(oem.data(), oem.data(), static_cast<DWORD>(oem.size()));
  return oem;
}

// A path that does not fit fills the buffer exactly; the system's paths end at 32767 characters.
std::string ExePath() {
  for (std::string path(MAX_PATH, '\0'); path.size() <= 65536; path.resize(path.size() * 2)) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      break;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
  }
  return "kestrin.exe";
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

unsigned long ProcessId() {
  return GetCurrentProcessId();
}

unsigned UsableProcessors() {
  return std::thread::hardware_concurrency();
}

// --- paths and files

std::string FullPath(const std::string &path) {
  std::string full(MAX_PATH, '\0');
  DWORD length =
      GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  }
  if (length == 0 || length >= full.size())
    return path;
  full.resize(length);
  return full;
}

std::string SystemText(SysError error) {
  char *buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
  std::string text =
      length != 0 ? std::string(buffer, length) : "System error " + std::to_string(error);
  LocalFree(buffer);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

bool IsNameTaken(SysError error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool IsNotFound(SysError error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsExistingFile(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool Exists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

SysError OpenForReading(const std::string &path, FileHandle &file, std::uint64_t &size) {
  const HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return GetLastError();
  LARGE_INTEGER length{};
  const DWORD error = GetFileType(opened) != FILE_TYPE_DISK ? ERROR_INVALID_PARAMETER
                      : !GetFileSizeEx(opened, &length)     ? GetLastError()
                                                            : 0;
  if (error != 0) {
    CloseHandle(opened);
    return error;
  }
  file = reinterpret_cast<FileHandle>(opened);
  size = static_cast<std::uint64_t>(length.QuadPart);
  return 0;
}

SysError ReadAt(FileHandle file, char *into, std::size_t size, std::uint64_t offset,
                std::size_t &got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(Handle(file), into, Chunk(size), &read, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF)
      return error;
    read = 0;
  }
  got = read;
  return 0;
}

SysError CreateNewFile(const std::string &path, FileHandle &file) {
  const HANDLE created = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE)
    return GetLastError();
  file = reinterpret_cast<FileHandle>(created);
  return 0;
}

SysError WriteSome(FileHandle file, const char *bytes, std::size_t size, std::size_t &written) {
  DWORD count = 0;
  if (!WriteFile(Handle(file), bytes, Chunk(size), &count, nullptr))
    return GetLastError();
  if (count == 0)
    return ERROR_DISK_FULL;
  written = count;
  return 0;
}

SysError FlushToDisk(FileHandle file) {
  return FlushFileBuffers(Handle(file)) ? 0 : GetLastError();
}

SysError CloseFile(FileHandle file) {
  return CloseHandle(Handle(file)) ? 0 : GetLastError();
}

// Every name is replaced by a rename; there is nothing to write in place.
std::string WriteTarget(const std::string &path, bool &inPlace) {
  inPlace = false;
  return path;
}

SysError OpenInPlace(const std::string &, FileHandle &) {
  return ERROR_INVALID_FUNCTION;
}

// Windows does not replace a read-only file. Asking first keeps that rule where the file
// system would not enforce it (an administrator, Wine run as root) and writes nothing.
SysError CheckReplaceable(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0
             ? ERROR_ACCESS_DENIED
             : 0;
}

SysError MakeSecondName(const std::string &existing, const std::string &name) {
  return CreateHardLinkA(name.c_str(), existing.c_str(), nullptr) ? 0 : GetLastError();
}

SysError RenameOver(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : GetLastError();
}

void RemoveFile(const std::string &path) {
  DeleteFileA(path.c_str());
}

// --- memory for a map and its tree

// Address space only; CommitArena commits the parts that are written.
char *ReserveArena(std::size_t size) {
  return static_cast<char *>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
}

void ReleaseArena(char *arena, std::size_t) {
  VirtualFree(arena, 0, MEM_RELEASE);
}

bool CommitArena(char *at, std::size_t size) {
  return size == 0 || VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void PreferHugePages(char *, std::size_t, bool) {}

// Pages are committed as the parser asks for them; nothing is backed ahead.
bool Prefault(char *, std::size_t) {
  return false;
}

// --- interrupts and keeping old files

namespace {

// Runs on a thread of its own. After the close event the system ends the process when the
// handler returns, so it waits for the run's cleanup, which ends the process first; the bound
// stays below the five seconds that Windows grants.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = event == CTRL_C_EVENT       ? SIGINT
                     : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                 : SIGTERM;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  if (!MarkInterrupted(signal))
    return FALSE; // the default handler ends the process with STATUS_CONTROL_C_EXIT
  if (event == CTRL_CLOSE_EVENT)
    Sleep(4000);
  return TRUE;
}

} // namespace

void CatchInterrupts() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAsSignal(int) {
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool IsInterruptedCall(SysError) {
  return false;
}

SysError FileIdentity(const std::string &path, TFileId &id) {
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD error = GetFileInformationByHandle(file, &info) ? 0 : GetLastError();
  CloseHandle(file);
  if (error == 0)
    id = {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return error;
}

// CopyFile keeps the attributes, the read-only one among them; the copy is then flushed.
SysError CopyToNew(const std::string &existing, const std::string &name) {
  if (!CopyFileA(existing.c_str(), name.c_str(), TRUE))
    return GetLastError();
  const HANDLE copy = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = copy == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (error == 0 && !FlushFileBuffers(copy))
    error = GetLastError();
  if (copy != INVALID_HANDLE_VALUE)
    CloseHandle(copy);
  if (error != 0)
    DeleteFileA(name.c_str());
  return error;
}

} // namespace ks
