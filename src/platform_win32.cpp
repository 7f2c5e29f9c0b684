// The platform calls on Windows.
#include "platform_win32.h"
#include "platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <emmintrin.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <winioctl.h>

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

// The system's calls that fill a buffer and return the length they need when it is too small.
template <typename Char, typename Fill> std::basic_string<Char> Filled(Fill fill) {
  std::basic_string<Char> text(MAX_PATH, Char());
  for (;;) {
    const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0)
      return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    if (text.size() > 65536)
      return {};
    text.resize(std::max<std::size_t>(length, text.size() * 2));
  }
}

std::string FromWide(std::wstring_view wide, UINT codePage, DWORD flags, const char *fallback) {
  if (wide.empty())
    return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  if (length > 0)
    WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, fallback, nullptr);
  return text;
}

bool ToWide(std::string_view text, UINT codePage, DWORD flags, std::wstring &wide) {
  wide.clear();
  if (text.empty())
    return true;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length == 0)
    return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) == length;
}

// The tool's 8-bit texts as UTF-8, for the letters of a console window.
std::string FromCodePage(std::string_view text, UINT codePage) {
  std::wstring wide;
  if (!ToWide(text, codePage, MB_ERR_INVALID_CHARS, wide))
    ToWide(text, codePage, 0, wide);
  return FromWide(wide, CP_UTF8, 0, nullptr);
}

HANDLE StandardHandle(StdStream stream) {
  return GetStdHandle(stream == StdStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A path that the file calls take whole: "\\?\" before a full path lifts the limit of 260
// characters, and the system no longer changes the name (it was made full first).
bool FilePath(const std::string &path, std::wstring &wide) {
  std::wstring given;
  if (path.empty() || !WideFromUtf8(path, given))
    return false;
  if (given.starts_with(L"\\\\?\\")) {
    wide = given;
    return true;
  }
  const std::wstring full = Filled<wchar_t>([&](wchar_t *into, DWORD size) {
    return GetFullPathNameW(given.c_str(), size, into, nullptr);
  });
  if (full.empty())
    return false;
  wide = LongPath(full);
  return true;
}

} // namespace

bool WideFromUtf8(std::string_view utf8, std::wstring &wide) {
  return ToWide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, wide);
}

bool Utf8FromWide(std::wstring_view wide, std::string &utf8) {
  utf8 = FromWide(wide, CP_UTF8, WC_ERR_INVALID_CHARS, nullptr);
  return wide.empty() || !utf8.empty();
}

// A device ("\\.\COM1") and a path that is long already stay as they are.
std::wstring LongPath(std::wstring_view full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
    return std::wstring(full);
  if (full.starts_with(L"\\\\"))
    return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  return L"\\\\?\\" + std::wstring(full);
}

// The program's name is taken apart first: up to the next quote when it begins with one, else
// up to a blank, and its backslashes are its own. Then blanks outside quotes part the words; a
// quote that an odd number of backslashes precedes is a letter, and backslashes before a quote
// count half. In a run of quotes each one moves the count of open quotes on, and the third
// gives a quote letter and closes: "" inside quotes is a quote letter that ends the quoting.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    at = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && !blank(line[at]))
      ++at;
  }
  std::vector<std::wstring> words;
  for (;;) {
    while (at < line.size() && blank(line[at]))
      ++at;
    if (at == line.size())
      return words;
    std::wstring word;
    int quotes = 0; // 1 inside quotes
    while (at < line.size() && (quotes != 0 || !blank(line[at]))) {
      std::size_t backslashes = 0;
      while (at + backslashes < line.size() && line[at + backslashes] == L'\\')
        ++backslashes;
      if (backslashes > 0) {
        const bool beforeQuote = at + backslashes < line.size() && line[at + backslashes] == L'"';
        word.append(beforeQuote ? backslashes / 2 : backslashes, L'\\');
        at += backslashes;
        if (!beforeQuote)
          continue;
        if (backslashes % 2 == 1) {
          word += L'"';
          ++at;
        }
      } else if (line[at] != L'"') {
        word += line[at++];
        continue;
      }
      for (; at < line.size() && line[at] == L'"'; ++at)
        if (++quotes == 3) {
          word += L'"';
          quotes = 0;
        }
      if (quotes == 2)
        quotes = 0;
    }
    words.push_back(std::move(word));
  }
}

// --- the process and its console

const std::string_view ConsoleLineEnd = "\r\n";
const std::string_view PathSeparators = "\\/:"; // "C:x.bod" lies in the folder "C:"
const bool SlashHelp = true;

// Binary mode: every line brings its own CR LF, and no byte may change on its way out. No
// system dialog may hold up a run (a drive without a disk, a crash): the console says it all.
void PreparePlatform() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// The ANSI argv would have turned a letter outside the code page into another one, or "?".
// An argument that is no valid UTF-16 keeps U+FFFD, which names no file.
std::vector<std::string> CommandLine(int, char **) {
  std::vector<std::string> args;
  for (const std::wstring &word : SplitCommandLine(GetCommandLineW())) {
    std::string arg;
    if (!Utf8FromWide(word, arg))
      arg = FromWide(word, CP_UTF8, 0, nullptr);
    args.push_back(arg);
  }
  return args;
}

// The Russian text in Windows-1251, its own code page, whatever the system's code page is.
std::string DebugWarningText() {
  return "Error : \xEE\xF8\xE8\xE1\xEA\xE0 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 \"Debug\":";
}

// The console shows the error stream in the OEM code page; the texts are in the ANSI one. As
// USER32's CharToOemBuffA converts, best fit included, to as many bytes as the text has.
std::string ErrorStreamText(std::string_view text) {
  std::wstring wide;
  ToWide(text, CP_ACP, 0, wide);
  std::string oem(text);
  if (!wide.empty())
    WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), oem.data(),
                        static_cast<int>(oem.size()), nullptr, nullptr);
  return oem;
}

// No best fit: a letter that the code page lacks shows as "?", not as a look-alike.
std::string AnsiText(std::string_view utf8) {
  std::wstring wide;
  if (!WideFromUtf8(utf8, wide))
    ToWide(utf8, CP_UTF8, 0, wide);
  return FromWide(wide, CP_ACP, WC_NO_BEST_FIT_CHARS, "?");
}

std::string TextFromAnsi(std::string_view ansi) {
  return FromCodePage(ansi, CP_ACP);
}

std::string TextFromDebugWarning(std::string_view text) {
  return FromCodePage(text, 1251);
}

namespace {

// A pipe whose reader has gone is no error (Wine says that it is not connected).
SysError WriteFailure() {
  const DWORD error = GetLastError();
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
    return 0;
  return error != 0 ? error : ERROR_WRITE_FAULT;
}

} // namespace

// A console window gets the letters themselves; a file or a pipe gets the bytes.
SysError WriteStandard(StdStream stream, std::string_view bytes, std::string_view shown) {
  const HANDLE handle = StandardHandle(stream);
  std::wstring wide;
  if (IsConsole(handle) && ToWide(shown, CP_UTF8, 0, wide)) {
    for (std::wstring_view rest = wide; !rest.empty();) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, rest.data(), Chunk(std::min<std::size_t>(rest.size(), 8192)),
                         &written, nullptr) ||
          written == 0)
        return WriteFailure();
      rest.remove_prefix(written);
    }
    return 0;
  }
  std::FILE *file = stream == StdStream::Output ? stdout : stderr;
  SetLastError(0);
  const bool put = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = std::fflush(file) == 0;
  std::clearerr(file);
  return put && flushed ? 0 : WriteFailure();
}

TConsoleState OwnConsole() {
  DWORD processes[2];
  return {GetConsoleProcessList(processes, 2), IsConsole(GetStdHandle(STD_INPUT_HANDLE)),
          IsConsole(GetStdHandle(STD_OUTPUT_HANDLE))};
}

void WaitForEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  wchar_t typed[256];
  DWORD read = 0;
  while (ReadConsoleW(input, typed, 256, &read, nullptr) && read > 0)
    if (std::wstring_view(typed, read).find(L'\r') != std::wstring_view::npos ||
        std::wstring_view(typed, read).find(L'\n') != std::wstring_view::npos)
      return;
}

// SHELL32 is loaded only here, when a file is to be opened: importing it costs every start.
bool OpenWithDefaultProgram(const std::string &path) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide))
    return false;
  const HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell)
    return false;
  using TShellExecute = HINSTANCE(WINAPI *)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  const auto execute = reinterpret_cast<TShellExecute>(
      reinterpret_cast<void *>(GetProcAddress(shell, "ShellExecuteW")));
  // ShellExecute's result above 32 means the file was handed to its program.
  const bool opened =
      execute && reinterpret_cast<INT_PTR>(
                     execute(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  FreeLibrary(shell);
  return opened;
}

// A path that does not fit fills the buffer exactly; the system's paths end at 32767 characters.
const std::string_view ProgramName = "kestrin.exe";

SysError ExePath(std::string &path) {
  SetLastError(0);
  const std::wstring wide = Filled<wchar_t>(
      [](wchar_t *into, DWORD size) { return GetModuleFileNameW(nullptr, into, size); });
  if (wide.empty())
    return GetLastError() != 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
  return Utf8FromWide(wide, path) ? 0 : ERROR_NO_UNICODE_TRANSLATION;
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
  return AnsiText(PlaceOf(path));
}

std::string ShownFullPath(const std::string &path) {
  return PlaceOf(path);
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

namespace {

DWORD Attributes(const std::string &path) {
  std::wstring wide;
  return FilePath(path, wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool IsExistingFile(const std::string &path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

SysError OpenForReading(const std::string &path, FileHandle &file, std::uint64_t &size) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return ERROR_INVALID_NAME;
  const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

// Shared with no one, and with the permissions that it inherits, as the file it replaces.
SysError CreateNewFile(const std::string &path, FileHandle &file, const std::string &) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return ERROR_INVALID_NAME;
  const HANDLE created = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

namespace {

std::string Utf8Path(const std::wstring &wide) {
  std::string utf8;
  return Utf8FromWide(wide, utf8) ? utf8 : std::string();
}

// The file that an existing path ends at, its links and its folders' links followed.
std::wstring FinalPath(const std::wstring &wide) {
  const HANDLE file =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return {};
  const std::wstring final = Filled<wchar_t>([&](wchar_t *into, DWORD size) {
    return GetFinalPathNameByHandleW(file, into, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  CloseHandle(file);
  return final;
}

// What a symbolic link that points at nothing names, from its reparse data, completed from the
// link's folder when it is relative.
std::wstring LinkTarget(const std::wstring &link) {
  const HANDLE file = CreateFileW(
      link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return {};
  std::vector<unsigned char> data(16 * 1024); // the largest reparse data
  DWORD got = 0;
  const bool read = DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                    static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(file);
  // The tag, the lengths, the four name places and the flags come before the names.
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned>(data[at] | data[at + 1] << 8);
  };
  if (!read || got < 20 || (word(0) | word(2) << 16) != IO_REPARSE_TAG_SYMLINK)
    return {};
  // The name to show, or else the system's own, "\??\C:\...".
  const bool shown = word(14) != 0;
  const std::size_t at = 20 + word(shown ? 12 : 8), length = word(shown ? 14 : 10);
  if (at + length > got || length == 0)
    return {};
  std::wstring name(length / 2, L'\0');
  std::memcpy(name.data(), data.data() + at, name.size() * 2);
  if (name.starts_with(L"\\??\\"))
    name = name.substr(4);
  if ((data[16] & 1) == 0) // absolute, without SYMLINK_FLAG_RELATIVE
    return name;
  std::wstring folder = link;
  if (folder.starts_with(L"\\\\?\\UNC\\"))
    folder = L"\\\\" + folder.substr(8);
  else if (folder.starts_with(L"\\\\?\\"))
    folder = folder.substr(4);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

} // namespace

// A rename replaces the name itself, so a link is followed to its file first, as the POSIX
// program does: an existing file's final path, or what a link to nothing names. There is
// nothing to write in place.
SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace) {
  target = path;
  inPlace = false;
  std::wstring wide;
  if (!FilePath(path, wide))
    return 0;
  for (int links = 0;; ++links) {
    if (const std::wstring final = FinalPath(wide); !final.empty()) {
      if (std::string named = Utf8Path(final); !SamePathText(named, Utf8Path(wide)))
        target = named;
      return 0;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      if (links > 0)
        target = Utf8Path(wide);
      return 0;
    }
    if (links == 40)
      return ERROR_CANT_RESOLVE_FILENAME;
    const std::wstring next = LinkTarget(wide);
    if (next.empty() || !FilePath(Utf8Path(next), wide))
      return 0;
  }
}

SysError OpenInPlace(const std::string &, FileHandle &) {
  return ERROR_INVALID_FUNCTION;
}

// Windows does not replace a read-only file. Asking first keeps that rule where the file
// system would not enforce it (an administrator, Wine run as root) and writes nothing.
// A file that another program holds open, or has mapped into its memory, cannot be renamed
// over, with delete sharing or without, and the second name of it could not be removed until that
// program closes it: an open that shares nothing tells, before any name is made.
SysError CheckReplaceable(const std::string &path) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return 0;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return ERROR_ACCESS_DENIED;
  const HANDLE file = CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : 0;
  CloseHandle(file);
  return 0;
}

bool IsHeldOpen(SysError error) {
  return error == ERROR_SHARING_VIOLATION;
}

SysError MakeSecondName(const std::string &existing, const std::string &name) {
  std::wstring from, to;
  if (!FilePath(existing, from) || !FilePath(name, to))
    return ERROR_INVALID_NAME;
  return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : GetLastError();
}

SysError RenameOver(const std::string &from, const std::string &to) {
  std::wstring source, target;
  if (!FilePath(from, source) || !FilePath(to, target))
    return ERROR_INVALID_NAME;
  return MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : GetLastError();
}

SysError RemoveFile(const std::string &path) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return ERROR_INVALID_NAME;
  return DeleteFileW(wide.c_str()) ? 0 : GetLastError();
}

// The folder inherits its permissions, which give the user's files to no one else.
SysError MakeFolder(const std::string &path) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return ERROR_INVALID_NAME;
  return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : GetLastError();
}

SysError RemoveFolder(const std::string &path) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return ERROR_INVALID_NAME;
  return RemoveDirectoryW(wide.c_str()) ? 0 : GetLastError();
}

bool IsAccessRefused(SysError error) {
  return error == ERROR_ACCESS_DENIED;
}

// --- memory for a map and its tree

// Address space only; CommitArena commits the parts that are written.
char *ReserveArena(std::size_t size) {
  return static_cast<char *>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
}

// Under Wine, VirtualFree of a large tree's arena takes tens of milliseconds.
void ReleaseArena(char *arena, std::size_t, bool processEnds) {
  if (!processEnds)
    VirtualFree(arena, 0, MEM_RELEASE);
}

bool CommitArena(char *at, std::size_t size) {
  return size == 0 || VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void PreferHugePages(char *, std::size_t, bool) {}

namespace {

// A fresh page reads as zeros: a zero written into each gives it its memory.
void Touch(char *at, std::size_t size) {
  volatile char *const pages = at;
  for (std::size_t page = 0; page < size; page += 4096)
    pages[page] = 0;
}

} // namespace

bool Prefault(char *at, std::size_t size) {
  if (!CommitArena(at, size))
    return false;
  Touch(at, size);
  return true;
}

// Wine's ReadFile first writes one byte into each page of the buffer, so a fresh page would
// fault twice, and with several readers each fault would stop the other processors too.
void PrepareForRead(char *at, std::size_t size) {
  Touch(at, size);
}

// msvcrt's memchr takes three times as long as this plain loop over 64 bytes at a time.
const char *FindByte(const char *from, std::size_t size, char byte) {
  const char *const end = from + size;
  for (; from < end && (reinterpret_cast<std::uintptr_t>(from) & 15) != 0; ++from)
    if (*from == byte)
      return from;
  const __m128i wanted = _mm_set1_epi8(byte);
  const auto match = [&](const char *block) {
    return _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(block)), wanted);
  };
  for (; end - from >= 64; from += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(match(from), match(from + 16)),
                                     _mm_or_si128(match(from + 32), match(from + 48)));
    if (_mm_movemask_epi8(any) != 0)
      break;
  }
  for (; end - from >= 16; from += 16)
    if (const int found = _mm_movemask_epi8(match(from)); found != 0)
      return from + __builtin_ctz(static_cast<unsigned>(found));
  for (; from < end; ++from)
    if (*from == byte)
      return from;
  return nullptr;
}

// --- where the outputs go

// Names compare as the file system compares them: ordinal, without regard to letter case.
bool SamePathText(const std::string &a, const std::string &b) {
  std::wstring left, right;
  if (!WideFromUtf8(a, left) || !WideFromUtf8(b, right))
    return a == b;
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// A file's full path names it; its folders' links are not followed, as no rename follows them.
std::string PlaceOf(const std::string &path) {
  std::wstring given;
  if (!WideFromUtf8(path, given))
    return path;
  const std::wstring full = Filled<wchar_t>([&](wchar_t *into, DWORD size) {
    return GetFullPathNameW(given.c_str(), size, into, nullptr);
  });
  std::string utf8;
  return !full.empty() && Utf8FromWide(full, utf8) ? utf8 : path;
}

// The attributes that say how Explorer shows a file; the read-only one never reaches here.
SysError KeepOwnerAndMode(const std::string &target, FileHandle file) {
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = Attributes(target);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kept & ~FILE_ATTRIBUTE_ARCHIVE) == 0)
    return 0; // a new file has the archive attribute already
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes & kept;
  return SetFileInformationByHandle(Handle(file), FileBasicInfo, &info, sizeof info)
             ? 0
             : GetLastError();
}

SysError FileIdentity(const std::string &path, TFileId &id) {
  std::wstring wide;
  if (!FilePath(path, wide))
    return ERROR_INVALID_NAME;
  const HANDLE file =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

// A mutex of the session, as a lock on a folder would keep the folder from being renamed. A
// mutex whose owner ended without releasing it is held all the same.
SysError OpenFolderLock(const std::string &folder, FileHandle &lock) {
  TFileId id;
  if (const SysError error = FileIdentity(folder, id); error != 0)
    return error;
  const std::wstring name =
      L"Local\\kestrin-replace-" + std::to_wstring(id.Volume) + L"-" + std::to_wstring(id.Index);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr)
    return GetLastError();
  lock = reinterpret_cast<FileHandle>(mutex);
  return 0;
}

// Ctrl-C ends a run that waits here: the turn comes before the replacement, whose signals the
// console handler would only mark.
SysError TakeFolderLock(FileHandle lock, bool wait, bool &held) {
  const DWORD waited = WaitForSingleObject(Handle(lock), wait ? INFINITE : 0);
  held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return held || waited == WAIT_TIMEOUT ? 0 : GetLastError();
}

// A mutex does not tell its owner.
unsigned long FolderLockHolder(const std::string &) {
  return 0;
}

void CloseFolderLock(FileHandle lock, bool held) {
  if (held)
    ReleaseMutex(Handle(lock));
  CloseHandle(Handle(lock));
}

// --- keeping old files

bool IsInterruptedCall(SysError) {
  return false;
}

// CopyFile keeps the attributes, the read-only one among them; the copy is then flushed.
SysError CopyToNew(const std::string &existing, const std::string &name) {
  std::wstring from, to;
  if (!FilePath(existing, from) || !FilePath(name, to))
    return ERROR_INVALID_NAME;
  if (!CopyFileW(from.c_str(), to.c_str(), TRUE))
    return GetLastError();
  const HANDLE copy = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = copy == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (error == 0 && !FlushFileBuffers(copy))
    error = GetLastError();
  if (copy != INVALID_HANDLE_VALUE)
    CloseHandle(copy);
  if (error != 0)
    DeleteFileW(to.c_str());
  return error;
}

} // namespace ks
