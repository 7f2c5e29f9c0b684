// Files on Linux and other POSIX systems: reading and writing them, links, replacing them, their
// identity and the folders' turns.
#include "interrupt_posix.h"
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ks {

namespace {

int Fd(FileHandle file) {
  return static_cast<int>(file);
}

SysError Errno() {
  return static_cast<SysError>(errno);
}

} // namespace

// --- paths and files

std::string FullPath(const std::string &path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

std::string ShownFullPath(const std::string &path) {
  return FullPath(path);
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

bool IsExistingFolder(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

// Created with 0666 so that the umask gives the mode of any new file; beside a file that it is
// to replace, for its owner alone until KeepOwnerAndMode gives it that file's access.
SysError CreateNewFile(const std::string &path, FileHandle &file, const std::string &like) {
  struct stat info {};
  const mode_t mode = !like.empty() && stat(like.c_str(), &info) == 0 ? 0600 : 0666;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    return Errno();
  file = fd;
  return 0;
}

SysError WriteSome(FileHandle file, const char *bytes, std::size_t size, std::size_t &written) {
  for (;;) {
    const ssize_t count = WithoutPipeSignal([&] { return write(Fd(file), bytes, size); });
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

// realpath fails for a link to nothing, so the links are read one by one; a relative target
// counts from its link's folder. 40 links, as the kernel allows.
SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace) {
  target = path;
  // A device or a FIFO is opened through its own path: a link such as /dev/stdout may lead
  // through /proc to a name like "pipe:[N]" that names no file.
  if (struct stat info{};
      stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    inPlace = true;
    return 0;
  }
  for (int links = 0;; ++links) {
    std::string next(PATH_MAX, '\0');
    const ssize_t length = readlink(target.c_str(), next.data(), next.size());
    if (length < 0)
      break; // no link: whatever else is wrong, creating the file tells
    if (links == 40)
      return ELOOP;
    if (static_cast<std::size_t>(length) == next.size())
      return ENAMETOOLONG;
    next.resize(static_cast<std::size_t>(length));
    const std::size_t cut = target.rfind('/');
    target =
        next.front() == '/' || cut == std::string::npos ? next : target.substr(0, cut + 1) + next;
  }
  struct stat info {};
  inPlace = stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  return 0;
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

// The rename would replace a file that the user may not write; root follows the system's rules.
// In a sticky folder only the owner of a file or of the folder may rename over it or remove a
// second name of it, so the second name of the old file would stay for good.
SysError WhyNotReplaceable(const std::string &path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == ENOENT ? 0 : Errno();
  const std::size_t cut = path.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  struct stat file {
  }, dir{};
  if (stat(path.c_str(), &file) != 0 || stat(folder.c_str(), &dir) != 0)
    return 0;
  const uid_t user = geteuid();
  const bool mayRemove = user == 0 || file.st_uid == user || dir.st_uid == user;
  return (dir.st_mode & S_ISVTX) != 0 && !mayRemove ? EPERM : 0;
}

bool IsHeldOpen(SysError) {
  return false;
}

SysError MakeSecondName(const std::string &existing, const std::string &name) {
  return link(existing.c_str(), name.c_str()) == 0 ? 0 : Errno();
}

SysError RenameOver(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : Errno();
}

SysError RemoveFile(const std::string &path) {
  return unlink(path.c_str()) == 0 ? 0 : Errno();
}

SysError MakeFolder(const std::string &path) {
  return mkdir(path.c_str(), 0700) == 0 ? 0 : Errno();
}

SysError RemoveFolder(const std::string &path) {
  return rmdir(path.c_str()) == 0 ? 0 : Errno();
}

bool IsAccessRefused(SysError error) {
  return error == EACCES || error == EPERM;
}

// --- where the outputs go

bool SamePathText(const std::string &a, const std::string &b) {
  return a == b;
}

std::string FullPathOf(const std::string &path) {
  const std::filesystem::path file(path);
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(file.has_parent_path() ? file.parent_path() : ".", error);
  return error ? FullPath(path) : (folder / file.filename()).string();
}

namespace {

bool KeepsNoAttributes(int error) {
  // ENOTSUP and EOPNOTSUPP are one number on Linux, two elsewhere.
  for (const int none : {ENOTSUP, EOPNOTSUPP, ENODATA})
    if (error == none)
      return true;
  return false;
}

// The names of a file's extended attributes, each ended by a NUL; empty where it has none or the
// file system keeps none. A list longer than the system gives (64 KiB: E2BIG) is an error, so that
// no ACL is lost unseen.
SysError AttributeNames(const std::string &path, std::string &names) {
  names.clear();
  for (;;) {
    const ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size < 0)
      return KeepsNoAttributes(errno) ? 0 : Errno();
    if (size == 0)
      return 0;
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = listxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE)
      return Errno();
  }
}

// As cp --preserve=all: every extended attribute that the process may set. The ACL is one of
// them; where it cannot be set, the mode alone would give its mask to the group, so the file is
// refused.
SysError KeepAttributes(const std::string &target, int fd) {
  std::string names;
  if (const SysError error = AttributeNames(target, names); error != 0)
    return error;
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char *name = names.c_str() + at;
    std::string value;
    ssize_t size = 0;
    for (;;) {
      size = getxattr(target.c_str(), name, nullptr, 0);
      if (size < 0)
        break;
      value.resize(static_cast<std::size_t>(size));
      size = getxattr(target.c_str(), name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE)
        break;
    }
    const bool acl = std::strcmp(name, "system.posix_acl_access") == 0;
    if ((size < 0 || fsetxattr(fd, name, value.data(), static_cast<std::size_t>(size), 0) != 0) &&
        acl)
      return Errno();
  }
  return 0;
}

} // namespace

// As cp -p: an owner that the process may not give is left, and with it any set-id bit; a
// file system that keeps no modes refuses them with EPERM too. The ACL that the folder's default
// gave the new file goes first: the file gets the old one's entries and no others. The mode comes
// last, so that the file grants no more than the old one at any moment.
SysError KeepOwnerAndMode(const std::string &target, FileHandle file) {
  struct stat info {};
  if (stat(target.c_str(), &info) != 0)
    return 0;
  mode_t mode = info.st_mode & 07777;
  if (fchown(Fd(file), info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM)
      return Errno();
    mode &= ~(S_ISUID | S_ISGID);
  }
  if (fremovexattr(Fd(file), "system.posix_acl_access") != 0 && !KeepsNoAttributes(errno))
    return Errno();
  if (const SysError error = KeepAttributes(target, Fd(file)); error != 0)
    return error;
  if (fchmod(Fd(file), mode) != 0 && errno != EPERM)
    return Errno();
  return 0;
}

SysError OpenFolderLock(const std::string &folder, FileHandle &lock) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Errno();
  lock = fd;
  return 0;
}

SysError TakeFolderLock(FileHandle lock, bool wait, bool &held) {
  for (;;) {
    held = flock(Fd(lock), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0;
    if (held || (!wait && errno == EWOULDBLOCK))
      return 0;
    if (errno != EINTR)
      return Errno();
  }
}

// /proc/locks has a line "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF" for the
// lock, in hexadecimal but for the inode; a line with "->" is a run that waits.
unsigned long FolderLockHolder(const std::string &folder) {
  struct stat info {};
  std::FILE *locks = stat(folder.c_str(), &info) == 0 ? std::fopen("/proc/locks", "re") : nullptr;
  if (locks == nullptr)
    return 0;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  unsigned long holder = 0;
  for (char line[256]; holder == 0 && std::fgets(line, sizeof line, locks) != nullptr;) {
    char kind[16] = {}, arrow[16] = {}, fileOf[64] = {};
    unsigned long pid = 0;
    if (std::sscanf(line, "%*s %15s %*s %15s %lu %63s", kind, arrow, &pid, fileOf) == 4 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(arrow, "WRITE") == 0 &&
        std::strcmp(fileOf, file) == 0)
      holder = pid;
  }
  std::fclose(locks);
  return holder;
}

void CloseFolderLock(FileHandle lock, bool) {
  close(Fd(lock));
}

// --- keeping old files

bool IsInterruptedCall(SysError error) {
  return error == EINTR;
}

SysError FileIdentity(const std::string &path, TFileId &id) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return Errno();
  id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return 0;
}

SysError CopyToNew(const std::string &existing, const std::string &name) {
  // Not on the stack, which may be small (ulimit -s); taken before any file is made.
  std::vector<char> buffer(65536);
  const int from = open(existing.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (from < 0)
    return Errno();
  struct stat info {};
  int to = -1;
  SysError error = 0;
  if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode))
    error = S_ISREG(info.st_mode) ? Errno() : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  else if (to = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); to < 0)
    error = Errno();
  else if (fchmod(to, info.st_mode & 07777) != 0) // not cut by the umask
    error = Errno();
  for (off_t offset = 0; error == 0;) {
    const ssize_t got = pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      error = got < 0 ? Errno() : 0;
      break;
    }
    for (ssize_t done = 0; error == 0 && done < got;) {
      const ssize_t put = write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR)
        error = Errno();
      done += put > 0 ? put : 0;
    }
    offset += got;
  }
  if (error == 0 && fsync(to) != 0)
    error = Errno();
  close(from);
  if (to >= 0 && close(to) != 0 && error == 0)
    error = Errno();
  if (error != 0 && to >= 0)
    unlink(name.c_str());
  return error;
}
} // namespace ks
