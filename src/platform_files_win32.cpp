// Files on Windows: reading and writing them, links, replacing them, their identity and the
// folders' turns.
#include "platform.h"
#include "platform_win32.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <winioctl.h>

namespace ks {

// --- paths and files

std::string FullPath(const std::string &path) {
  return AnsiText(FullPathOf(path));
}

std::string ShownFullPath(const std::string &path) {
  return FullPathOf(path);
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

bool IsExistingFolder(const std::string &path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
SysError WhyNotReplaceable(const std::string &path) {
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
std::string FullPathOf(const std::string &path) {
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
