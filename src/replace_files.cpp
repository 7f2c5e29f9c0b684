#include "replace_files.h"

#include "disk.h"
#include "errors.h"
#include "file_io.h"
#include "interrupt.h"
#include "platform.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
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

// Removes one of the run's hidden names; one that stays is noted with the reason. A name that
// is gone may have been renamed over its file.
void RemoveHidden(Disk &disk, const std::string &path, TReplaceNotes &notes, bool folder = false,
                  bool mayBeGone = false) {
  const SysError error = folder ? disk.RemoveFolder(path) : disk.RemoveFile(path);
  if (error != 0 && !(mayBeGone && IsNotFound(error)))
    notes.Left.push_back({path, error});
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
                      std::string_view bytes, TReplaceNotes &notes) {
  FileHandle file = 0;
  SysError error = 0;
  const std::string temp = FreeName(target, error, [&](const std::string &name) {
    return disk.CreateNewFile(name, file, target);
  });
  if (temp.empty())
    throw FileError("EFCreateError", "create", path, error);
  if (error = disk.KeepOwnerAndMode(target, file); error != 0) {
    disk.CloseFile(file);
    RemoveHidden(disk, temp, notes);
    throw FileError("EFCreateError", "create", path, error);
  }

  try {
    error = WriteAll(disk, file, bytes);
    if (error == 0)
      error = disk.FlushToDisk(file);
    Replacing::Check();
  } catch (const Interrupted &) {
    disk.CloseFile(file);
    RemoveHidden(disk, temp, notes);
    throw;
  }
  const SysError closed = disk.CloseFile(file);
  if (error == 0)
    error = closed;
  if (error != 0) {
    RemoveHidden(disk, temp, notes);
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

bool MayBeShortName(const std::string &name) {
  return name.size() <= 12 && name.find('~') != std::string::npos;
}

// A name that may fold to another: letters in other case, letters outside ASCII, which a file
// system may also normalize, or a short (8.3) name such as "SCENE-~1.BOD", which Windows gives a
// longer name as well.
bool MayFoldName(const std::string &a, const std::string &b) {
  const auto ascii = [](const std::string &name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (!ascii(a) || !ascii(b) || MayBeShortName(a) || MayBeShortName(b))
    return true;
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && (a[i] | 0x20) != (b[i] | 0x20))
      return false;
  return true;
}

} // namespace

bool MayFold(const std::string &a, const std::string &b) {
  std::size_t at = 0, bt = 0;
  for (;;) {
    const std::size_t aEnd = std::min(a.find_first_of(PathSeparators, at), a.size());
    const std::size_t bEnd = std::min(b.find_first_of(PathSeparators, bt), b.size());
    const std::string one = a.substr(at, aEnd - at), two = b.substr(bt, bEnd - bt);
    if (one != two && !MayFoldName(one, two))
      return false;
    if (aEnd == a.size() || bEnd == b.size())
      return aEnd == a.size() && bEnd == b.size();
    at = aEnd + 1;
    bt = bEnd + 1;
  }
}

namespace {

// Whether the file system takes a and b for one file, by their names: a hidden folder made beside
// a holds a file under a's name, which is looked up under b's name through b's folder. Inside the
// folder the name is whole, however long, and the folder has the case rules of its own folder
// (ext4 hands case folding down to new folders). A probe that cannot be made counts as one file,
// so that no output takes another file's place unasked. A short name is looked up, never made:
// the file system gives it to the longer name.
bool OneByName(Disk &disk, const Spot &first, const Spot &second, TReplaceNotes &notes) {
  const bool swap = MayBeShortName(first.Name) && !MayBeShortName(second.Name);
  const Spot &a = swap ? second : first;
  const Spot &b = swap ? first : second;
  SysError error = 0;
  const std::string probe = FreeName(
      a.FolderPath + a.Name, error, [&](const std::string &name) { return disk.MakeFolder(name); });
  if (probe.empty())
    return true;
  const std::string hidden = probe.substr(a.FolderPath.size());
  const std::string made = probe + "/" + a.Name;
  FileHandle file = 0;
  bool same = true;
  if (disk.CreateNewFile(made, file, "") == 0) {
    disk.CloseFile(file);
    TFileId id;
    same = disk.FileIdentity(b.FolderPath + hidden + "/" + b.Name, id) == 0;
    RemoveHidden(disk, made, notes);
  }
  RemoveHidden(disk, probe, notes, true);
  return same;
}

// Where names may fold, the file system's word on the names decides, not the numbers: a FUSE file
// system such as exfat-fuse gives each spelling of one file an inode number of its own.
bool SameFile(Disk &disk, const Spot &a, const Spot &b, TReplaceNotes &notes) {
  if (a.Id && b.Id && *a.Id == *b.Id)
    return true;
  if (a.Id.has_value() != b.Id.has_value())
    return false; // one spelling finds a file, the other none
  if (!a.Id) {
    if (!a.Folder || !b.Folder)
      return SamePathText(a.Path, b.Path);
    if (a.Folder == b.Folder && a.Name == b.Name)
      return true;
  }
  return MayFold(a.Path, b.Path) && OneByName(disk, a, b, notes);
}

// Held from before the first target is opened until the last hidden name is gone, so that no
// other run's put-back meets this run's files, nor this run's another's, and no run's rename meets
// a file that another run has open (which Windows refuses). A folder where the system gives no
// lock (some network shares) is replaced without one. The turn is taken before the replacement
// begins, so that a signal that comes while the run waits ends it at once.
class FolderLocks {
public:
  FolderLocks(Disk &disk, TReplaceNotes &notes) : disk_(disk), notes_(notes) {}
  FolderLocks(const FolderLocks &) = delete;
  FolderLocks &operator=(const FolderLocks &) = delete;
  ~FolderLocks() { Release(); }

  // Whether the turn in the folder that holds path has been taken (or is not to be had).
  bool Covers(const std::string &path) {
    const std::optional<TFileId> id = IdentityOf(disk_, Folder(path));
    return !id || std::find(asked_.begin(), asked_.end(), *id) != asked_.end();
  }

  // The error that refused the lock on the folder that holds path, or 0.
  SysError Refused(const std::string &path) {
    const std::optional<TFileId> id = IdentityOf(disk_, Folder(path));
    for (const auto &[folder, error] : refused_)
      if (id == folder)
        return error;
    return 0;
  }

  // The folders that hold paths, in one order of their identities, so that two runs never wait
  // for each other. A folder that the user may not open is noted, for a file that is to be
  // renamed there (a device needs no turn).
  void Take(const std::vector<std::string> &paths) {
    struct Turn {
      TFileId Id;
      std::string Folder;
    };
    std::vector<Turn> order;
    for (const std::string &path : paths)
      if (const std::optional<TFileId> id = IdentityOf(disk_, Folder(path)))
        order.push_back({*id, Folder(path)});
    std::sort(order.begin(), order.end(), [](const Turn &a, const Turn &b) {
      return std::pair(a.Id.Volume, a.Id.Index) < std::pair(b.Id.Volume, b.Id.Index);
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && order[i].Id == order[i - 1].Id)
        continue;
      asked_.push_back(order[i].Id);
      FileHandle handle = 0;
      if (const SysError error = disk_.OpenFolderLock(order[i].Folder, handle); error != 0) {
        if (IsAccessRefused(error))
          refused_.push_back({order[i].Id, error});
        continue;
      }
      locks_.push_back({handle, false});
      Wait(order[i].Folder, locks_.back());
    }
  }

  void Release() {
    for (const Lock &lock : locks_)
      disk_.CloseFolderLock(lock.Handle, lock.Held);
    locks_.clear();
    asked_.clear();
    refused_.clear();
  }

private:
  struct Lock {
    FileHandle Handle;
    bool Held;
  };

  static std::string Folder(const std::string &path) {
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
  }

  // Asks again and again for a second, then says whom it waits for and waits. An error: the
  // system gives no lock there.
  void Wait(const std::string &folder, Lock &lock) {
    SysError error = disk_.TakeFolderLock(lock.Handle, false, lock.Held);
    const auto start = std::chrono::steady_clock::now();
    while (error == 0 && !lock.Held &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      error = disk_.TakeFolderLock(lock.Handle, false, lock.Held);
    }
    if (error != 0 || lock.Held)
      return;
    if (notes_.Waiting) {
      const std::string place = FolderOf(disk_.PlaceOf(folder + "/x")); // the folder's full path
      notes_.Waiting(place.size() > 1 ? place.substr(0, place.size() - 1) : place,
                     disk_.FolderLockHolder(folder));
    }
    disk_.TakeFolderLock(lock.Handle, true, lock.Held);
  }

  Disk &disk_;
  TReplaceNotes &notes_;
  std::vector<Lock> locks_;
  std::vector<TFileId> asked_;
  std::vector<std::pair<TFileId, SysError>> refused_;
};

struct Pending {
  std::string Target;   // the file that the path names, links followed
  bool InPlace = false; // a device or a FIFO, written directly
  std::string Temp;     // the new bytes, until renamed
  TFileId New;          // the temporary file's identity, which it keeps at the target
  std::string Reserve;  // the old bytes under a hidden name, until the run ends
  bool Fresh = false;   // there was no old file
  bool Renamed = false;
  bool ReserveMoved = false; // put back by a rename, which leaves the name only on one file
};

// Puts the old file back after its replacement, or removes a file that was new, unless another
// program has put its own file at the path meanwhile: that one is newer than both, so it stays,
// and only this run's hidden name goes. The hidden name is removed afterwards all the same: a
// rename between two names of one file leaves both.
void PutBack(Disk &disk, Pending &pending) {
  TFileId there;
  if (disk.FileIdentity(pending.Target, there) != 0 || there != pending.New)
    return;
  if (!pending.Reserve.empty())
    pending.ReserveMoved = disk.RenameOver(pending.Reserve, pending.Target) == 0;
  else if (pending.Fresh)
    disk.RemoveFile(pending.Target);
}

} // namespace

void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  TReplaceNotes &notes) {
  RealDisk disk;
  ReplaceFiles(files, reads, disk, notes);
}

void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  Disk &disk, TReplaceNotes &notes) {
  // The turn comes before any target is opened. It is taken in the folders of the paths as given;
  // a link that leads into another folder adds that one, and the turns are taken again, all in
  // one order.
  FolderLocks locks(disk, notes);
  std::vector<std::string> turns;
  for (const TNewFile &file : files)
    turns.push_back(file.Path);
  std::vector<Pending> pending(files.size());
  for (bool covered = false; !covered;) {
    locks.Take(turns);
    covered = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (const SysError error =
              disk.WriteTarget(files[i].Path, pending[i].Target, pending[i].InPlace);
          error != 0)
        throw FileError("EFCreateError", "create", files[i].Path, error);
      if (!pending[i].InPlace && !locks.Covers(pending[i].Target)) {
        turns.push_back(pending[i].Target);
        covered = false;
      }
    }
    if (!covered)
      locks.Release();
  }
  // Without the turn, two runs could each replace one of the files.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const SysError error = locks.Refused(pending[i].Target); error != 0 && !pending[i].InPlace)
      throw FileError("EFCreateError", "create", files[i].Path,
                      "The run may not open its folder, where runs take turns to replace files (" +
                          SystemText(error) + ")");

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
      if (SameFile(disk, spot, input, notes))
        throw clash("The run reads this file");
    for (const Spot &output : outputs)
      if (SameFile(disk, spot, output, notes))
        throw clash("The run writes another file to this path");
    if (const SysError error = disk.CheckReplaceable(pending[i].Target); IsHeldOpen(error))
      throw clash("Another program has this file open");
    else if (error != 0)
      throw FileError("EFCreateError", "create", files[i].Path, error);
    outputs.push_back(spot);
  }
  Replacing::Check();

  {
    struct Cleanup {
      Disk &Drive;
      std::vector<Pending> &Files;
      TReplaceNotes &Notes;
      bool Done = false;
      ~Cleanup() {
        for (std::size_t i = Files.size(); !Done && i-- > 0;)
          if (Files[i].Renamed)
            PutBack(Drive, Files[i]);
        for (const Pending &p : Files) {
          if (!p.Temp.empty())
            RemoveHidden(Drive, p.Temp, Notes);
          if (!p.Reserve.empty())
            RemoveHidden(Drive, p.Reserve, Notes, false, p.ReserveMoved);
        }
      }
    } cleanup{disk, pending, notes};

    // A FIFO that no one reads stops the run before any file is replaced.
    for (std::size_t i = 0; i < files.size(); ++i)
      if (pending[i].InPlace)
        WriteInPlace(disk, files[i].Path, pending[i].Target, files[i].Bytes);
    for (std::size_t i = 0; i < files.size(); ++i)
      if (!pending[i].InPlace) {
        Pending &p = pending[i];
        p.Temp = WriteTemp(disk, files[i].Path, p.Target, files[i].Bytes, notes);
        if (const SysError error = disk.FileIdentity(p.Temp, p.New); error != 0)
          throw FileError("EFCreateError", "create", files[i].Path, error);
      }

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
