// The file layer that replacing files stands on: the calls a replacement makes, in its terms,
// and the run's hidden names. Disk makes the real calls through platform.h; each passes one seam
// first (Fault), where the test double (tests/faulty_disk.h) fails the n-th call of a kind or
// marks a signal before it.
#pragma once

#include "platform.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// The calls that pass the seam, by kind.
enum class DiskCall {
  WriteTarget,
  WhyNotReplaceable,
  FileIdentity,
  FullPathOf,
  CreateNewFile,
  OpenInPlace,
  KeepOwnerAndMode,
  WriteSome,
  FlushToDisk,
  CloseFile,
  MakeSecondName,
  CopyToNew,
  RenameOver,
  RemoveFile,
  MakeFolder,
  RemoveFolder,
  OpenFolderLock,
  TakeFolderLock,
  CloseFolderLock,
  Count
};

// A hidden name of the run that could not be removed, and why: the system's error, or a folder
// that another program renamed or moved while the run replaced files in it, where the name stays.
struct TLeftName {
  std::string Path;
  SysError Error;
  bool FolderMoved = false;
};

class Disk {
public:
  // Lets an implementation be destroyed properly through a pointer to Disk.
  virtual ~Disk() = default;

  // Where a write through path lands, what is there, and its full path (platform.h).
  SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace);
  SysError WhyNotReplaceable(const std::string &path);
  SysError FileIdentity(const std::string &path, TFileId &id);
  std::string FullPathOf(const std::string &path);

  // A new file, written in chunks, flushed and closed; a close closes the file even when it fails.
  SysError CreateNewFile(const std::string &path, FileHandle &file, const std::string &like);
  SysError OpenInPlace(const std::string &target, FileHandle &file);
  SysError KeepOwnerAndMode(const std::string &target, FileHandle file);
  SysError WriteSome(FileHandle file, const char *bytes, std::size_t size, std::size_t &written);
  SysError FlushToDisk(FileHandle file);
  SysError CloseFile(FileHandle file);

  // The old bytes of existing under name: a second name (a hard link), or a copy where the file
  // system refuses links (protected hard links, FAT, some network shares).
  SysError KeepOldBytes(const std::string &existing, const std::string &name);
  SysError RenameOver(const std::string &from, const std::string &to);
  SysError MakeFolder(const std::string &path);

  // Tries hidden names beside path (".kestrin-<pid>-<n>.tmp") until make(name) succeeds. An
  // empty result leaves in error why make failed for a name that was free.
  std::string MakeHidden(const std::string &path, SysError &error,
                         const std::function<SysError(const std::string &)> &make);
  // Removes one of the run's hidden names; one that stays goes into left with the reason. A name
  // that is gone may have been renamed over its file (mayBeGone). madeIn, the identity of its
  // folder when the name was made, tells a name that another program removed (nothing stays) from
  // one whose folder was renamed or moved meanwhile (the name stays there).
  void RemoveHidden(const std::string &path, std::vector<TLeftName> &left, bool folder = false,
                    bool mayBeGone = false, const std::optional<TFileId> &madeIn = std::nullopt);
  SysError RemoveFile(const std::string &path);

  // The folder's turn (platform.h).
  SysError OpenFolderLock(const std::string &folder, FileHandle &lock);
  SysError TakeFolderLock(FileHandle lock, bool wait, bool &held);
  unsigned long FolderLockHolder(const std::string &folder);
  void CloseFolderLock(FileHandle lock, bool held);

protected:
  // Before each call, with the paths it names (none for a call on a handle): an error fails the
  // call without making it.
  virtual SysError Fault(DiskCall, std::initializer_list<std::string_view>) { return 0; }

private:
  template <class Real>
  SysError Through(DiskCall call, Real real, std::initializer_list<std::string_view> paths = {}) {
    const SysError error = Fault(call, paths);
    return error != 0 ? error : real();
  }
};

} // namespace ks
