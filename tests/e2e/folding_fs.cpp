// A file system for the end-to-end suite that folds the letter case of names as the kernel's
// case-folding folders of ext4 and f2fs do, and as FAT and NTFS do for most letters, where the
// kernel's own cannot be had:
//
//   kestrin_folding_fs [--inode-per-name] [--keep-case] <folder> <mount point>
//
// shows the folder at the mount point so that "U.BOD" and "u.bod", "É.bod" and "é.bod", or
// "STRASSE.bod" and "straße.bod" name one file. It runs in the foreground on one thread until it
// is unmounted or ended by SIGTERM. Each name of a path is matched to an entry of its folder by
// the kernel's rule: names that are UTF-8 match when their canonical decompositions (NFD) with
// full case folding are the same; other names only as they are spelt. A name that matches none
// (a file to be made) stays as given.
//
// --inode-per-name gives each spelling of a path an inode number of its own, as exfat-fuse and
// other FUSE file systems without their own inode numbers do: "U.BOD" and "u.bod" are one file
// with two numbers. --keep-case matches names as they are spelt, as a case-sensitive file system
// does.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string backing;
bool realInodes = true; // one file, one inode, under any spelling
bool folding = true;

bool IsUtf8(std::string_view name) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(name.data());
  const auto size = static_cast<int32_t>(name.size());
  for (int32_t at = 0; at < size;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, size, c);
    if (c < 0)
      return false;
  }
  return true;
}

// The name as the kernel compares it in a case-folding folder (utf8_casefold): NFD with full case
// folding, or the bytes as they are for a name that is not UTF-8.
std::string Folded(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !IsUtf8(name))
    return std::string(name);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text = nfd->normalize(nfd->normalize(text, status).foldCase(U_FOLD_CASE_DEFAULT), status);
  std::string folded;
  text.toUTF8String(folded);
  return U_FAILURE(status) ? std::string(name) : folded;
}

std::string Real(const char *path) {
  std::string real = backing;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    const std::string name(rest.substr(0, rest.find('/')));
    rest.remove_prefix(name.size());
    std::string candidate = real + "/" + name;
    struct stat info {};
    if (folding && lstat(candidate.c_str(), &info) != 0)
      if (DIR *dir = opendir(real.c_str())) {
        const std::string folded = Folded(name);
        while (const dirent *entry = readdir(dir))
          if (Folded(entry->d_name) == folded) {
            candidate = real + "/" + entry->d_name;
            break;
          }
        closedir(dir);
      }
    real = candidate;
  }
  return real;
}

// Turns the -1 of a system call into the negative errno that FUSE expects; counts and zero pass
// through. errno must still be that of the call, so nothing that may change it can come between.
int Result(int result) {
  return result < 0 ? -errno : result;
}

void *Init(fuse_conn_info *, fuse_config *config) {
  config->use_ino = realInodes ? 1 : 0;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

// With an open handle the descriptor is asked, which needs no name lookup; file is null when there
// is none.
int GetAttr(const char *path, struct stat *info, fuse_file_info *file) {
  return Result(file ? fstat(static_cast<int>(file->fh), info) : lstat(Real(path).c_str(), info));
}

int ReadLink(const char *path, char *into, size_t size) {
  // readlink adds no terminator, so one byte is kept for it: with size 5, "abcdef" comes back as
  // "abcd".
  const ssize_t length = readlink(Real(path).c_str(), into, size - 1);
  if (length < 0)
    return -errno;
  into[length] = '\0';
  return 0;
}

int ReadDir(const char *path, void *into, fuse_fill_dir_t fill, off_t, fuse_file_info *,
            fuse_readdir_flags) {
  DIR *dir = opendir(Real(path).c_str());
  if (!dir)
    return -errno;
  // Offset 0 tells FUSE to buffer the whole listing from one pass. Names keep the spelling they
  // have on disk.
  while (const dirent *entry = readdir(dir))
    fill(into, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  closedir(dir);
  return 0;
}

int Open(const char *path, fuse_file_info *file) {
  const int fd = open(Real(path).c_str(), file->flags);
  if (fd < 0)
    return -errno;
  // Read, WriteTo, Fsync and others take the descriptor from here, and Release closes it.
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Create(const char *path, mode_t mode, fuse_file_info *file) {
  // If "u.bod" exists, creating "U.BOD" opens that file, or fails with EEXIST under O_EXCL.
  const int fd = open(Real(path).c_str(), file->flags, mode);
  if (fd < 0)
    return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char *, char *into, size_t size, off_t at, fuse_file_info *file) {
  return Result(static_cast<int>(pread(static_cast<int>(file->fh), into, size, at)));
}

int WriteTo(const char *, const char *bytes, size_t size, off_t at, fuse_file_info *file) {
  return Result(static_cast<int>(pwrite(static_cast<int>(file->fh), bytes, size, at)));
}

int Release(const char *, fuse_file_info *file) {
  return Result(close(static_cast<int>(file->fh)));
}

int Fsync(const char *, int, fuse_file_info *file) {
  return Result(fsync(static_cast<int>(file->fh)));
}

int Rename(const char *from, const char *to, unsigned flags) {
  // Plain rename cannot honour flags such as RENAME_NOREPLACE, so they are refused. A target that
  // exists in another case is replaced.
  return flags != 0 ? -EINVAL : Result(rename(Real(from).c_str(), Real(to).c_str()));
}

int Link(const char *from, const char *to) {
  return Result(link(Real(from).c_str(), Real(to).c_str()));
}

int Symlink(const char *target, const char *link) {
  // The target is stored as given, since it is the link's text; only the link's own path is
  // resolved.
  return Result(symlink(target, Real(link).c_str()));
}

int Unlink(const char *path) {
  return Result(unlink(Real(path).c_str()));
}

int MakeDir(const char *path, mode_t mode) {
  return Result(mkdir(Real(path).c_str(), mode));
}

int RemoveDir(const char *path) {
  return Result(rmdir(Real(path).c_str()));
}

int ChangeMode(const char *path, mode_t mode, fuse_file_info *file) {
  return Result(file ? fchmod(static_cast<int>(file->fh), mode) : chmod(Real(path).c_str(), mode));
}

int ChangeOwner(const char *path, uid_t user, gid_t group, fuse_file_info *) {
  return Result(lchown(Real(path).c_str(), user, group));
}

int Truncate(const char *path, off_t size, fuse_file_info *file) {
  return Result(file ? ftruncate(static_cast<int>(file->fh), size)
                     : truncate(Real(path).c_str(), size));
}

int SetTimes(const char *path, const timespec times[2], fuse_file_info *) {
  // Changes a symbolic link itself, not what it points to, as lchown does in ChangeOwner.
  return Result(utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Access(const char *path, int mask) {
  return Result(access(Real(path).c_str(), mask));
}

int StatFs(const char *, struct statvfs *info) {
  return Result(statvfs(backing.c_str(), info));
}

} // namespace

int main(int argc, char **argv) {
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at)
    if (std::string_view(argv[at]) == "--inode-per-name")
      realInodes = false;
    else if (std::string_view(argv[at]) == "--keep-case")
      folding = false;
    else
      return 2;
  if (argc - at != 2)
    return 2;
  char *real = realpath(argv[at], nullptr);
  if (!real)
    return 2;
  backing = real;
  free(real);
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = WriteTo;
  operations.release = Release;
  operations.fsync = Fsync;
  operations.rename = Rename;
  operations.link = Link;
  operations.symlink = Symlink;
  operations.unlink = Unlink;
  operations.mkdir = MakeDir;
  operations.rmdir = RemoveDir;
  operations.chmod = ChangeMode;
  operations.chown = ChangeOwner;
  operations.truncate = Truncate;
  operations.utimens = SetTimes;
  operations.access = Access;
  operations.statfs = StatFs;
  std::vector<char *> args{argv[0], argv[at + 1], const_cast<char *>("-f"),
                           const_cast<char *>("-s")};
  return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
