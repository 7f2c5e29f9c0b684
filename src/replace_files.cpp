#include "replace_files.h"

#include "disk.h"
#include "errors.h"
#include "file_io.h"
#include "interrupt.h"
#include "platform.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace ks {

namespace {

// The folder that holds path, as a path that ends in a separator; "" for the current folder.
std::string FolderOf(const std::string &path) {
  const std::size_t cut = path.find_last_of(PathSeparators);
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// Tries hidden names beside path until make(name) succeeds. An empty result leaves in error
// the reason why make failed for a name that was free. tail goes into the name before ".tmp".
template <class Make>
std::string FreeName(const std::string &path, SysError &error, Make make,
                     const std::string &tail = "") {
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt <= 100; ++attempt) {
    const std::string name = folder + ".kestrin-" + std::to_string(ProcessId()) + "-" +
                             std::to_string(attempt) + tail + ".tmp";
    error = make(name);
    if (error == 0)
      return name;
    if (!IsNameTaken(error))
      break;
  }
  return "";
}

// 0 when every byte is written, else the system's error. A signal during a replacement ends
// the write after a chunk, or when it cuts a wait short (Interrupted).
SysError WriteAll(Disk &disk, FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    const SysError error = disk.WriteSome(file, bytes.data(), bytes.size(), written);
    Replacing::Check();
    if (IsInterruptedCall(error))
      continue;
    if (error != 0)
      return error;
    bytes.remove_prefix(written);
  }
  return 0;
}

// Writes bytes to a new temporary file beside target, flushed and closed; returns its name.
// Messages name path, as the user wrote it.
std::string WriteTemp(Disk &disk, const std::string &path, const std::string &target,
                      std::string_view bytes) {
  FileHandle file = 0;
  SysError error = 0;
  const std::string temp = FreeName(target, error, [&](const std::string &name) {
    return disk.CreateNewFile(name, file, target);
  });
  if (temp.empty())
    throw FileError("EFCreateError", "create", path, error);
  if (error = disk.KeepOwnerAndMode(target, file); error != 0) {
    disk.CloseFile(file);
    disk.RemoveFile(temp);
    throw FileError("EFCreateError", "create", path, error);
  }

  try {
    error = WriteAll(disk, file, bytes);
    if (error == 0)
      error = disk.FlushToDisk(file);
    Replacing::Check();
  } catch (const Interrupted &) {
    disk.CloseFile(file);
    disk.RemoveFile(temp);
    throw;
  }
  const SysError closed = disk.CloseFile(file);
  if (error == 0)
    error = closed;
  if (error != 0) {
    disk.RemoveFile(temp);
    throw FileError("EWriteError", "write", path, error);
  }
  return temp;
}

// The old bytes of the file at path under a hidden name beside it: a second name (a hard link),
// or a copy where the file system refuses links (protected hard links, FAT, some network
// shares). Empty when there is no old file (then fresh) or neither can be made (then error).
std::string KeepOld(Disk &disk, const std::string &path, bool &fresh, SysError &error) {
  const std::string name = FreeName(path, error, [&](const std::string &free) {
    const SysError linked = disk.MakeSecondName(path, free);
    if (linked == 0 || IsNameTaken(linked) || IsNotFound(linked))
      return linked;
    return disk.CopyToNew(path, free);
  });
  fresh = name.empty() && IsNotFound(error);
  return name;
}

// A device or a FIFO keeps no old bytes.
void WriteInPlace(Disk &disk, const std::string &path, const std::string &target,
                  std::string_view bytes) {
  FileHandle file = 0;
  if (const SysError error = disk.OpenInPlace(target, file); error != 0)
    throw FileError("EFCreateError", "create", path, error);
  const SysError error = WriteAll(disk, file, bytes);
  const SysError closed = disk.CloseFile(file);
  if (error != 0 || closed != 0)
    throw FileError("EWriteError", "write", path, error != 0 ? error : closed);
}

std::optional<TFileId> IdentityOf(Disk &disk, const std::string &path) {
  TFileId id;
  return disk.FileIdentity(path, id) == 0 ? std::optional(id) : std::nullopt;
}

// Where a write lands: the file that is there, or else the folder that will hold it and the
// name that it will have there.
struct Spot {
  std::optional<TFileId> Id;
  std::optional<TFileId> Folder;
  std::string FolderPath;
  std::string Name;
  std::string Path; // the full path, for a folder that is not there either
};

// The name as the system's full path gives it: on Windows without the trailing dots and spaces
// that no name keeps.
Spot SpotOf(Disk &disk, const std::string &target) {
  const std::string folder = FolderOf(target);
  const std::string place = disk.PlaceOf(target);
  return {IdentityOf(disk, target), IdentityOf(disk, folder.empty() ? "." : folder), folder,
          place.substr(FolderOf(place).size()), place};
}

Spot ReadSpot(Disk &disk, const std::string &path) {
  std::string target;
  bool inPlace = false;
  return SpotOf(disk, disk.WriteTarget(path, target, inPlace) == 0 ? target : path);
}

// A name that may fold to another: letters in other case, or letters outside ASCII, which a
// file system may also normalize.
bool MayFold(const std::string &a, const std::string &b) {
  const auto ascii = [](const std::string &name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (!ascii(a) || !ascii(b))
    return true;
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && (a[i] | 0x20) != (b[i] | 0x20))
      return false;
  return true;
}

// Whether two names of new files in one folder name one file as the folder's file system
// compares names (it may fold letter case, as Windows, FAT and case-folding folders do): a
// hidden file made under the first name is looked up under the second. Where no such file can
// be made, the names compare as the system's paths do.
bool OneName(Disk &disk, const Spot &a, const Spot &b) {
  FileHandle file = 0;
  SysError error = 0;
  const std::string made = FreeName(
      a.FolderPath + a.Name, error,
      [&](const std::string &name) { return disk.CreateNewFile(name, file, ""); }, "-" + a.Name);
  if (made.empty())
    return SamePathText(a.Name, b.Name);
  disk.CloseFile(file);
  const std::string other = made.substr(0, made.size() - a.Name.size() - 4) + b.Name + ".tmp";
  TFileId one, two;
  const bool same =
      disk.FileIdentity(made, one) == 0 && disk.FileIdentity(other, two) == 0 && one == two;
  disk.RemoveFile(made);
  return same;
}

bool SameFile(Disk &disk, const Spot &a, const Spot &b) {
  if (a.Id || b.Id)
    return a.Id == b.Id;
  if (!a.Folder || !b.Folder)
    return SamePathText(a.Path, b.Path);
  if (a.Folder != b.Folder)
    return false;
  if (a.Name == b.Name)
    return true;
  return MayFold(a.Name, b.Name) && OneName(disk, a, b);
}

// Held from the moment the old files are set aside until the last hidden name is gone, so that
// no other run's put-back meets this run's files, nor this run's another's. A folder where the
// system gives no lock (some network shares) is replaced without one.
class FolderLocks {
public:
  explicit FolderLocks(Disk &disk) : disk_(disk) {}
  FolderLocks(const FolderLocks &) = delete;
  FolderLocks &operator=(const FolderLocks &) = delete;
  ~FolderLocks() {
    for (const Lock &lock : locks_)
      disk_.CloseFolderLock(lock.Handle, lock.Held);
  }

  // In one order of the folders' identities, so that two runs never wait for each other.
  void Take(const std::vector<std::string> &folders) {
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>> order;
    for (const std::string &folder : folders)
      if (const std::optional<TFileId> id = IdentityOf(disk_, folder.empty() ? "." : folder))
        order.push_back({{id->Volume, id->Index}, folder.empty() ? "." : folder});
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && order[i].first == order[i - 1].first)
        continue;
      FileHandle handle = 0;
      if (disk_.OpenFolderLock(order[i].second, handle) != 0)
        continue;
      locks_.push_back({handle, false});
      for (;;) {
        const SysError error = disk_.TakeFolderLock(handle, locks_.back().Held);
        if (locks_.back().Held || error != 0)
          break;
        Replacing::Check();
      }
    }
  }

private:
  struct Lock {
    FileHandle Handle;
    bool Held;
  };
  Disk &disk_;
  std::vector<Lock> locks_;
};

struct Pending {
  std::string Target;   // the file that the path names, links followed
  bool InPlace = false; // a device or a FIFO, written directly
  std::string Temp;     // the new bytes, until renamed
  TFileId New;          // the temporary file's identity, which it keeps at the target
  std::string Reserve;  // the old bytes under a hidden name, until the run ends
  bool Fresh = false;   // there was no old file
  bool Renamed = false;
};

// Puts the old file back after its replacement, or removes a file that was new, unless another
// program has put its own file at the path meanwhile: that one is newer than both, so it stays,
// and only this run's hidden name goes. The hidden name is removed afterwards all the same: a
// rename between two names of one file leaves both.
void PutBack(Disk &disk, const Pending &pending) {
  TFileId there;
  if (disk.FileIdentity(pending.Target, there) != 0 || there != pending.New)
    return;
  if (!pending.Reserve.empty())
    disk.RenameOver(pending.Reserve, pending.Target);
  else if (pending.Fresh)
    disk.RemoveFile(pending.Target);
}

} // namespace

void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads) {
  RealDisk disk;
  ReplaceFiles(files, reads, disk);
}

void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  Disk &disk) {
  std::vector<Pending> pending(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const SysError error =
            disk.WriteTarget(files[i].Path, pending[i].Target, pending[i].InPlace);
        error != 0)
      throw FileError("EFCreateError", "create", files[i].Path, error);

  // Whatever ends the replacement, a failure or a signal, the old files are back and no temporary
  // file and no hidden name is left behind.
  Replacing replacing;

  // An input would be gone, or the later file would silently take the place of the earlier
  // one; a file that the user may not write stays. Nothing is written yet.
  std::vector<Spot> inputs;
  for (const std::string &path : reads)
    inputs.push_back(ReadSpot(disk, path));
  std::vector<Spot> outputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Spot spot = SpotOf(disk, pending[i].Target);
    const auto clash = [&](const char *why) {
      return FileError("EFCreateError", "create", files[i].Path, why);
    };
    for (const Spot &input : inputs)
      if (SameFile(disk, spot, input))
        throw clash("The run reads this file");
    for (const Spot &output : outputs)
      if (SameFile(disk, spot, output))
        throw clash("The run writes another file to this path");
    if (const SysError error = disk.CheckReplaceable(pending[i].Target); IsHeldOpen(error))
      throw clash("Another program has this file open");
    else if (error != 0)
      throw FileError("EFCreateError", "create", files[i].Path, error);
    outputs.push_back(spot);
  }
  Replacing::Check();

  {
    FolderLocks locks(disk); // released after the cleanup
    struct Cleanup {
      Disk &Drive;
      std::vector<Pending> &Files;
      bool Done = false;
      ~Cleanup() {
        for (std::size_t i = Files.size(); !Done && i-- > 0;)
          if (Files[i].Renamed)
            PutBack(Drive, Files[i]);
        for (const Pending &p : Files) {
          if (!p.Temp.empty())
            Drive.RemoveFile(p.Temp);
          if (!p.Reserve.empty())
            Drive.RemoveFile(p.Reserve);
        }
      }
    } cleanup{disk, pending};

    // A FIFO that no one reads stops the run before any file is replaced.
    for (std::size_t i = 0; i < files.size(); ++i)
      if (pending[i].InPlace)
        WriteInPlace(disk, files[i].Path, pending[i].Target, files[i].Bytes);
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (!pending[i].InPlace) {
        Pending &p = pending[i];
        p.Temp = WriteTemp(disk, files[i].Path, p.Target, files[i].Bytes);
        if (const SysError error = disk.FileIdentity(p.Temp, p.New); error != 0)
          throw FileError("EFCreateError", "create", files[i].Path, error);
        folders.push_back(FolderOf(p.Target));
      }
    locks.Take(folders);

    // Every file is complete. Each old file keeps its bytes under a hidden name until the last
    // file is in place, so that a failed rename or a signal can bring all of them back.
    for (std::size_t i = 0; i < files.size(); ++i)
      if (!pending[i].InPlace) {
        Pending &p = pending[i];
        SysError error = 0;
        p.Reserve = KeepOld(disk, p.Target, p.Fresh, error);
        if (p.Reserve.empty() && !p.Fresh)
          throw FileError("EFCreateError", "create", files[i].Path, error);
        Replacing::Check();
      }
    for (std::size_t i = 0; i < files.size(); ++i) {
      Pending &p = pending[i];
      if (p.InPlace)
        continue;
      Replacing::Check();
      if (const SysError error = disk.RenameOver(p.Temp, p.Target); error != 0)
        throw FileError("EFCreateError", "create", files[i].Path, error);
      p.Temp.clear();
      p.Renamed = true;
      Replacing::Check();
    }
    replacing.Commit();
    cleanup.Done = true;
  }
  replacing.Leave();
}

} // namespace ks
