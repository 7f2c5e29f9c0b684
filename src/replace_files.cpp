#include "replace_files.h"

#include "disk.h"
#include "errors.h"
#include "file_io.h"
#include "interrupt.h"
#include "paths.h"
#include "platform.h"
#include "same_file.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace ks {

namespace {

std::optional<TFileId> IdentityOf(Disk &disk, const std::string &path) {
  TFileId id;
  return disk.FileIdentity(path, id) == 0 ? std::optional(id) : std::nullopt;
}

// The folder that holds path, as a path the system opens.
std::string FolderPath(const std::string &path) {
  const std::string folder = FolderOf(path);
  return folder.empty() ? "." : folder;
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
    const std::optional<TFileId> id = IdentityOf(disk_, FolderPath(path));
    return !id || std::find(asked_.begin(), asked_.end(), *id) != asked_.end();
  }

  // The error that refused the lock on the folder that holds path, or 0.
  SysError Refused(const std::string &path) {
    const std::optional<TFileId> id = IdentityOf(disk_, FolderPath(path));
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
      if (const std::optional<TFileId> id = IdentityOf(disk_, FolderPath(path)))
        order.push_back({*id, FolderPath(path)});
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
      const std::string place = FolderOf(disk_.FullPathOf(folder + "/x")); // the folder's full path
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

// One file on its way, from its target to its new bytes in place.
struct Pending {
  std::string Target;            // the file that the path names, links followed
  bool InPlace = false;          // a device or a FIFO, written directly
  std::string Temp;              // the new bytes, until renamed
  std::optional<TFileId> Folder; // the target's folder when its hidden names were made
  TFileId New;                   // the temporary file's identity, which it keeps at the target
  std::string Reserve;           // the old bytes under a hidden name, until the run ends
  bool Fresh = false;            // there was no old file
  bool Renamed = false;
  bool ReserveMoved = false; // put back by a rename, which leaves the name only on one file
};

// The turn comes before any target is opened. It is taken in the folders of the paths as given;
// a link that leads into another folder adds that one, and the turns are taken again, all in one
// order. Without the turn two runs could each replace one of the files, so a folder that refuses
// it refuses the file.
std::vector<Pending> TakeTurns(const std::vector<TNewFile> &files, Disk &disk, FolderLocks &locks) {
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
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const SysError error = locks.Refused(pending[i].Target); error != 0 && !pending[i].InPlace)
      throw FileError("EFCreateError", "create", files[i].Path,
                      "The run may not open its folder, where runs take turns to replace files (" +
                          SystemText(error) + ")");
  return pending;
}

// An input would be gone, or the later file would silently take the place of the earlier one; a
// file that the user may not write stays. Nothing is written yet.
void Refuse(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
            const std::vector<Pending> &pending, Disk &disk, TReplaceNotes &notes) {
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
      if (SameFile(disk, spot, input, notes.Left))
        throw clash("The run reads this file");
    for (const Spot &output : outputs)
      if (SameFile(disk, spot, output, notes.Left))
        throw clash("The run writes another file to this path");
    if (const SysError error = disk.WhyNotReplaceable(pending[i].Target); IsHeldOpen(error))
      throw clash("Another program has this file open");
    else if (error != 0)
      throw FileError("EFCreateError", "create", files[i].Path, error);
    outputs.push_back(spot);
  }
  Replacing::ThrowIfInterrupted();
}

// 0 when every byte is written, else the system's error. A signal during a replacement ends the
// write after a chunk, or when it cuts a wait short (Interrupted).
SysError WriteAll(Disk &disk, FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    const SysError error = disk.WriteSome(file, bytes.data(), bytes.size(), written);
    Replacing::ThrowIfInterrupted();
    if (IsInterruptedCall(error))
      continue;
    if (error != 0)
      return error;
    bytes.remove_prefix(written);
  }
  return 0;
}

// A device or a FIFO keeps no old bytes.
void WriteInPlace(Disk &disk, const TNewFile &file, const std::string &target) {
  FileHandle handle = 0;
  if (const SysError error = disk.OpenInPlace(target, handle); error != 0)
    throw FileError("EFCreateError", "create", file.Path, error);
  const SysError error = WriteAll(disk, handle, file.Bytes);
  const SysError closed = disk.CloseFile(handle);
  if (error != 0 || closed != 0)
    throw FileError("EWriteError", "write", file.Path, error != 0 ? error : closed);
}

// The new bytes in a temporary file beside the target, with the old file's owner and mode,
// flushed and closed. Messages name the path as the user wrote it.
void WriteTemp(Disk &disk, const TNewFile &file, Pending &p, std::vector<TLeftName> &left) {
  FileHandle handle = 0;
  SysError error = 0;
  const std::string temp = disk.MakeHidden(p.Target, error, [&](const std::string &name) {
    return disk.CreateNewFile(name, handle, p.Target);
  });
  if (temp.empty())
    throw FileError("EFCreateError", "create", file.Path, error);
  p.Folder = IdentityOf(disk, FolderPath(p.Target));
  const auto fail = [&](const char *kind, const char *verb, SysError why) {
    disk.RemoveHidden(temp, left, false, false, p.Folder);
    return FileError(kind, verb, file.Path, why);
  };
  if (error = disk.KeepOwnerAndMode(p.Target, handle); error != 0) {
    disk.CloseFile(handle);
    throw fail("EFCreateError", "create", error);
  }
  try {
    error = WriteAll(disk, handle, file.Bytes);
    if (error == 0)
      error = disk.FlushToDisk(handle);
    Replacing::ThrowIfInterrupted();
  } catch (const Interrupted &) {
    disk.CloseFile(handle);
    disk.RemoveHidden(temp, left, false, false, p.Folder);
    throw;
  }
  const SysError closed = disk.CloseFile(handle);
  if (error == 0)
    error = closed;
  if (error != 0)
    throw fail("EWriteError", "write", error);
  p.Temp = temp;
  if (error = disk.FileIdentity(p.Temp, p.New); error != 0)
    throw FileError("EFCreateError", "create", file.Path, error);
}

// The old bytes under a hidden name beside the file, until the last file is in place. Without an
// old file there is nothing to keep (Fresh).
void KeepOld(Disk &disk, const TNewFile &file, Pending &p) {
  SysError error = 0;
  p.Reserve = disk.MakeHidden(
      p.Target, error, [&](const std::string &name) { return disk.KeepOldBytes(p.Target, name); });
  p.Fresh = p.Reserve.empty() && IsNotFound(error);
  if (p.Reserve.empty() && !p.Fresh)
    throw FileError("EFCreateError", "create", file.Path, error);
}

void Rename(Disk &disk, const TNewFile &file, Pending &p) {
  if (const SysError error = disk.RenameOver(p.Temp, p.Target); error != 0)
    throw FileError("EFCreateError", "create", file.Path, error);
  p.Temp.clear();
  p.Renamed = true;
}

// Puts the old file back after its replacement, or removes a file that was new, unless another
// program has put its own file at the path meanwhile: that one is newer than both, so it stays,
// and only this run's hidden name goes. The hidden name is removed afterwards all the same: a
// rename between two names of one file leaves both.
void PutBack(Disk &disk, Pending &p) {
  TFileId there;
  if (disk.FileIdentity(p.Target, there) != 0 || there != p.New)
    return;
  if (!p.Reserve.empty())
    p.ReserveMoved = disk.RenameOver(p.Reserve, p.Target) == 0;
  else if (p.Fresh)
    disk.RemoveFile(p.Target);
}

// The files from their temporary files to their targets. Whatever ends it before Done, a failure
// or a signal, rolls back: the old files are back, the last renamed first; in any case no
// temporary file and no hidden name is left behind.
class Replacement {
public:
  Replacement(const std::vector<TNewFile> &files, std::vector<Pending> &pending, Disk &disk,
              TReplaceNotes &notes)
      : files_(files), pending_(pending), disk_(disk), notes_(notes) {}
  Replacement(const Replacement &) = delete;
  Replacement &operator=(const Replacement &) = delete;
  ~Replacement() {
    if (!done_)
      RollBack();
    for (const Pending &p : pending_) {
      if (!p.Temp.empty())
        disk_.RemoveHidden(p.Temp, notes_.Left, false, false, p.Folder);
      if (!p.Reserve.empty())
        disk_.RemoveHidden(p.Reserve, notes_.Left, false, p.ReserveMoved, p.Folder);
    }
  }

  // A FIFO that no one reads stops the run before any file is replaced.
  void WriteTemporaries() {
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (pending_[i].InPlace)
        WriteInPlace(disk_, files_[i], pending_[i].Target);
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (!pending_[i].InPlace)
        WriteTemp(disk_, files_[i], pending_[i], notes_.Left);
  }

  // Every file is complete. Each old file keeps its bytes until the last file is in place, so
  // that a failed rename or a signal can bring all of them back.
  void KeepOldFiles() {
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (!pending_[i].InPlace) {
        KeepOld(disk_, files_[i], pending_[i]);
        Replacing::ThrowIfInterrupted();
      }
  }

  void RenameAll() {
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (!pending_[i].InPlace) {
        Replacing::ThrowIfInterrupted();
        Rename(disk_, files_[i], pending_[i]);
        Replacing::ThrowIfInterrupted();
      }
  }

  void Done() { done_ = true; }

private:
  void RollBack() {
    for (std::size_t i = pending_.size(); i-- > 0;)
      if (pending_[i].Renamed)
        PutBack(disk_, pending_[i]);
  }

  const std::vector<TNewFile> &files_;
  std::vector<Pending> &pending_;
  Disk &disk_;
  TReplaceNotes &notes_;
  bool done_ = false;
};

} // namespace

void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  TReplaceNotes &notes) {
  Disk disk;
  ReplaceFiles(files, reads, disk, notes);
}

void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  Disk &disk, TReplaceNotes &notes) {
  FolderLocks locks(disk, notes);
  std::vector<Pending> pending = TakeTurns(files, disk, locks);
  // From here a signal only marks the run, which ends at the next step, with every file as it was.
  Replacing replacing;
  Refuse(files, reads, pending, disk, notes);
  {
    Replacement replacement(files, pending, disk, notes);
    replacement.WriteTemporaries();
    replacement.KeepOldFiles();
    replacement.RenameAll();
    replacing.Commit();
    replacement.Done();
  }
  replacing.Leave();
}

} // namespace ks
