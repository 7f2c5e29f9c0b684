// Every call that differs between systems, and nothing else: platform_posix.cpp and
// platform_win32.cpp implement it, and CMake builds one of them. Calls that can fail return the
// system's error number, 0 for success; the callers above turn it into a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

using SysError = unsigned long; // errno, or GetLastError() on Windows
using FileHandle = std::intptr_t;

// --- the process and its console

extern const std::string_view ConsoleLineEnd;
extern const std::string_view PathSeparators; // every character that ends a folder's name
void PreparePlatform();                       // console modes and signals, first thing in main
std::vector<std::string> CommandLine(int argc, char **argv); // the arguments after the program
std::string DebugWarningText(); // the Russian warning, in the console's encoding
std::string ErrorStreamText(std::string_view text); // in the error stream's code page
std::string ExePath();
std::tm LocalNow();
unsigned long ProcessId();
unsigned UsableProcessors(); // which a container or taskset may hold to a few

// --- paths and files

std::string FullPath(const std::string &path); // completed from the current folder
std::string SystemText(SysError error);        // without line end and full stop
bool IsNameTaken(SysError error);              // the file that was to be made exists
bool IsNotFound(SysError error);
bool IsExistingFile(const std::string &path); // a regular file, not a folder or a device
bool Exists(const std::string &path);

// Only regular files on a disk open, so that a console, a pipe or a FIFO cannot stall the run.
SysError OpenForReading(const std::string &path, FileHandle &file, std::uint64_t &size);
// One read of up to size bytes at offset; got is 0 at the end of the file.
SysError ReadAt(FileHandle file, char *into, std::size_t size, std::uint64_t offset,
                std::size_t &got);
SysError CreateNewFile(const std::string &path, FileHandle &file); // fails if it exists
// One write of up to size bytes; written is at least 1 on success.
SysError WriteSome(FileHandle file, const char *bytes, std::size_t size, std::size_t &written);
SysError FlushToDisk(FileHandle file);
SysError CloseFile(FileHandle file);

// The file that writing to path changes (a link is followed, so that the link stays a link),
// and whether it must be written in place: renaming over a device or a FIFO would replace it.
std::string WriteTarget(const std::string &path, bool &inPlace);
SysError OpenInPlace(const std::string &target, FileHandle &file); // never waits for a reader
SysError CheckReplaceable(const std::string &path);                // a read-only file is refused
SysError MakeSecondName(const std::string &existing, const std::string &name); // a hard link
SysError RenameOver(const std::string &from, const std::string &to);
void RemoveFile(const std::string &path);

// --- memory for a map and its tree

char *ReserveArena(std::size_t size); // address space only; null when refused
void ReleaseArena(char *arena, std::size_t size);
bool CommitArena(char *at, std::size_t size); // where the system commits before a write
void PreferHugePages(char *at, std::size_t size, bool huge);
bool Prefault(char *at, std::size_t size); // false where pages cannot be backed ahead

// --- interrupts and keeping old files

// Handlers for the signals of interrupt.h that ask MarkInterrupted and, when it says no, end the
// process as the signal would. Signals that the program was started to ignore stay ignored.
void CatchInterrupts();
[[noreturn]] void EndAsSignal(int signal); // on Windows with STATUS_CONTROL_C_EXIT
bool IsInterruptedCall(SysError error);    // a call that a signal cut short (EINTR)

struct TFileId { // device and inode; on Windows volume serial and file index
  std::uint64_t Device = 0;
  std::uint64_t Index = 0;
  bool operator==(const TFileId &) const = default;
};
SysError FileIdentity(const std::string &path, TFileId &id);
// A new file name with the bytes and the permission bits of existing, flushed to disk: the old
// bytes where the file system refuses a second name.
SysError CopyToNew(const std::string &existing, const std::string &name);

} // namespace ks
