// Every call that differs between systems, and nothing else, by concern: each part has a POSIX
// and a Windows source (platform_console_*, platform_files_*, platform_arena_*), and CMake builds
// the one of each pair for its system. Calls that can fail return the system's error number, 0
// for success; the callers above turn it into a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

using SysError = unsigned long; // errno, or GetLastError() on Windows
using FileHandle = std::intptr_t;

// --- the process and its console (platform_console_*)

extern const std::string_view ConsoleLineEnd;
extern const std::string_view PathSeparators; // every character that ends a folder's name
extern const bool SlashHelp;                  // "/?" asks for the usage, as on Windows
void PreparePlatform();                       // the console's modes, first thing in main
// The arguments after the program. Paths are UTF-8 inside the program on every system.
std::vector<std::string> CommandLine(int argc, char **argv);
std::string ErrorStreamText(std::string_view text); // in the error stream's code page
// The running program's full path; an error where the system cannot tell it (Linux without
// /proc), and no name is guessed then. ProgramName is what messages show in its place.
SysError ExePath(std::string &path);
extern const std::string_view ProgramName;

// The tool's texts are 8-bit in the system's ANSI code page; paths are UTF-8. A console window
// is given UTF-8 letters. On POSIX every text is UTF-8 and these return it unchanged.
std::string AnsiText(std::string_view utf8); // "?" for a letter outside the code page
std::string TextFromAnsi(std::string_view ansi);
// A Russian text of the tool in its own code page: Windows-1251 on Windows, whatever the ANSI
// one is.
std::string RussianText(std::string_view utf8);

enum class StdStream { Output, Error };
// A console window gets shown (UTF-8) letter by letter; a file or a pipe gets bytes. The error
// of a write that failed; a pipe whose reader has gone is none.
SysError WriteStandard(StdStream stream, std::string_view bytes, std::string_view shown);

struct TConsoleState {
  unsigned long Processes = 0; // attached to the console; 0 without a console
  bool InputIsConsole = false;
  bool OutputIsConsole = false;
};
TConsoleState OwnConsole();
void WaitForEnter(); // a line typed on the console
// Opens a file with the program that the desktop gives its kind (a picture in the browser);
// where there is no desktop, nothing. Whether it was opened.
bool OpenWithDefaultProgram(const std::string &path);
std::tm LocalNow();
unsigned long ProcessId();
unsigned UsableProcessors(); // which a container or taskset may hold to a few

// --- paths and files (platform_files_*, as the rest but the arena)

// Completed from the current folder, as a message shows it (ANSI).
std::string FullPath(const std::string &path);
std::string ShownFullPath(const std::string &path); // the same in UTF-8, for a console window
std::string SystemText(SysError error);             // without line end and full stop
bool IsNameTaken(SysError error);                   // the file that was to be made exists
bool IsNotFound(SysError error);
bool IsExistingFile(const std::string &path); // a regular file, not a folder or a device
bool IsExistingFolder(const std::string &path);

// Only regular files on a disk open, so that a console, a pipe or a FIFO cannot stall the run.
SysError OpenForReading(const std::string &path, FileHandle &file, std::uint64_t &size);
// One read of up to size bytes at offset; got is 0 at the end of the file.
SysError ReadAt(FileHandle file, char *into, std::size_t size, std::uint64_t offset,
                std::size_t &got);
// Fails if it exists. Beside like, an existing file that it is to replace, it grants no one but
// its owner access until KeepOwnerAndMode; else it has the access of any new file.
SysError CreateNewFile(const std::string &path, FileHandle &file, const std::string &like);
// One write of up to size bytes; written is at least 1 on success.
SysError WriteSome(FileHandle file, const char *bytes, std::size_t size, std::size_t &written);
SysError FlushToDisk(FileHandle file);
SysError CloseFile(FileHandle file);

// The file that writing through path creates or replaces: links are followed, though the last
// may point at nothing yet, so that a link stays a link. inPlace: a device or a FIFO, which a
// rename would replace, is written in place.
SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace);
SysError OpenInPlace(const std::string &target, FileHandle &file); // never waits for a reader
// A read-only file is refused, and so is one that the run could not take a second name of and
// remove again (in a sticky folder, another user's file) or that another program holds open.
SysError WhyNotReplaceable(const std::string &path);
bool IsHeldOpen(SysError error); // another program has the file open, whatever it shares
SysError MakeSecondName(const std::string &existing, const std::string &name); // a hard link
SysError RenameOver(const std::string &from, const std::string &to);
SysError RemoveFile(const std::string &path);
SysError MakeFolder(const std::string &path);   // for its owner alone; fails if it exists
SysError RemoveFolder(const std::string &path); // an empty one
bool IsAccessRefused(SysError error);           // the user may not do this to the file

// --- memory for a map and its tree (platform_arena_*)

char *ReserveArena(std::size_t size); // address space only; null when refused
// processEnds: nothing in the process uses the memory again; where the system gives it back
// sooner at the process's end, the release is left to that.
void ReleaseArena(char *arena, std::size_t size, bool processEnds);
bool CommitArena(char *at, std::size_t size); // where the system commits before a write
void PreferHugePages(char *at, std::size_t size, bool huge);
// Backs fresh pages of an arena with memory; no other thread may use them meanwhile, as
// Windows writes them. False where pages cannot be backed ahead.
bool Prefault(char *at, std::size_t size);
// Fresh, committed pages of an arena that a read of this thread is about to fill.
void PrepareForRead(char *at, std::size_t size);
// The first such byte, or null: memchr, or a faster loop where the C library's is slow.
const char *FindByte(const char *from, std::size_t size, char byte);
// The places of every such byte in a piece of at most 64 KiB, appended to places: a search for
// each, or one pass over the piece where the C library's search is slow.
void FindEveryByte(std::string_view piece, char byte, std::vector<std::uint16_t> &places);

// --- where the outputs go

// One file however its path is spelt: the device and inode, or the volume and file index.
struct TFileId {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  bool operator==(const TFileId &) const = default;
};
bool SamePathText(const std::string &a, const std::string &b); // as the system compares names
// Where a file at path is or would be: its full path, with the folders' links resolved.
std::string FullPathOf(const std::string &path);
// The temporary file takes what the file it replaces has besides its bytes, where there is one:
// mode, owner, ACL and extended attributes on POSIX; the hidden and system attributes on Windows.
SysError KeepOwnerAndMode(const std::string &target, FileHandle file);
SysError FileIdentity(const std::string &path, TFileId &id); // links followed

// Runs that replace files in one folder take turns: an exclusive lock on the folder (flock), or
// on Windows a mutex named after the folder's identity. TakeFolderLock with wait waits until the
// lock is held; without, it returns at once, with held false when another run holds it.
SysError OpenFolderLock(const std::string &folder, FileHandle &lock);
SysError TakeFolderLock(FileHandle lock, bool wait, bool &held);
// The process that holds the folder's lock, where the system tells (Linux); else 0.
unsigned long FolderLockHolder(const std::string &folder);
void CloseFolderLock(FileHandle lock, bool held);

// --- keeping old files

bool IsInterruptedCall(SysError error); // a call that a signal cut short (EINTR)
// A new file name with the bytes and the permission bits of existing, flushed to disk: the old
// bytes where the file system refuses a second name.
SysError CopyToNew(const std::string &existing, const std::string &name);

} // namespace ks
