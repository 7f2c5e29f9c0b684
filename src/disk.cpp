/*
 * Wraps the platform's file calls so that each, except FolderLockHolder, first passes Fault.
 * Through skips the real call when Fault gives an error, while FullPathOf and the two closes make
 * theirs regardless. On top of these, MakeHidden runs the caller's make on one name after another,
 * and RemoveHidden later removes such a name or records why it stayed.
 */
#include "disk.h"

#include "paths.h"

namespace ks {

SysError Disk::WriteTarget(const std::string &path, std::string &target, bool &inPlace) {
  return Through(DiskCall::WriteTarget, [&] { return ks::WriteTarget(path, target, inPlace); },
                 {path});
}

SysError Disk::WhyNotReplaceable(const std::string &path) {
  return Through(DiskCall::WhyNotReplaceable, [&] { return ks::WhyNotReplaceable(path); }, {path});
}

SysError Disk::FileIdentity(const std::string &path, TFileId &id) {
  return Through(DiskCall::FileIdentity, [&] { return ks::FileIdentity(path, id); }, {path});
}

std::string Disk::FullPathOf(const std::string &path) {
  // The result is a path with no room for an error, so Fault's is dropped and the real call
  // follows.
  Fault(DiskCall::FullPathOf, {path});
  return ks::FullPathOf(path);
}

SysError Disk::CreateNewFile(const std::string &path, FileHandle &file, const std::string &like) {
  return Through(DiskCall::CreateNewFile, [&] { return ks::CreateNewFile(path, file, like); },
                 {path});
}

SysError Disk::OpenInPlace(const std::string &target, FileHandle &file) {
  return Through(DiskCall::OpenInPlace, [&] { return ks::OpenInPlace(target, file); }, {target});
}

SysError Disk::KeepOwnerAndMode(const std::string &target, FileHandle file) {
  return Through(DiskCall::KeepOwnerAndMode, [&] { return ks::KeepOwnerAndMode(target, file); },
                 {target});
}

SysError Disk::WriteSome(FileHandle file, const char *bytes, std::size_t size,
                         std::size_t &written) {
  return Through(DiskCall::WriteSome, [&] { return ks::WriteSome(file, bytes, size, written); });
}

SysError Disk::FlushToDisk(FileHandle file) {
  return Through(DiskCall::FlushToDisk, [&] { return ks::FlushToDisk(file); });
}

SysError Disk::CloseFile(FileHandle file) {
  // The real close runs even after an error from Fault, so the handle is not leaked; Fault's error
  // then wins over the close's own.
  const SysError error = Fault(DiskCall::CloseFile, {});
  const SysError closed = ks::CloseFile(file);
  return error != 0 ? error : closed;
}

SysError Disk::KeepOldBytes(const std::string &existing, const std::string &name) {
  const SysError linked =
      Through(DiskCall::MakeSecondName, [&] { return ks::MakeSecondName(existing, name); },
              {existing, name});
  // A taken name is reported as it is, so that a caller such as MakeHidden can try the next one,
  // and a missing file could not be copied either. Other link errors lead to the copy.
  if (linked == 0 || IsNameTaken(linked) || IsNotFound(linked))
    return linked;
  return Through(DiskCall::CopyToNew, [&] { return ks::CopyToNew(existing, name); },
                 {existing, name});
}

SysError Disk::RenameOver(const std::string &from, const std::string &to) {
  return Through(DiskCall::RenameOver, [&] { return ks::RenameOver(from, to); }, {from, to});
}

SysError Disk::MakeFolder(const std::string &path) {
  return Through(DiskCall::MakeFolder, [&] { return ks::MakeFolder(path); }, {path});
}

std::string Disk::MakeHidden(const std::string &path, SysError &error,
                             const std::function<SysError(const std::string &)> &make) {
  // The name is appended without a separator, so folder must be empty or end in one. Process 412
  // tries .kestrin-412-0.tmp, then .kestrin-412-1.tmp, and so on up to 100.
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt <= 100; ++attempt) {
    const std::string name =
        folder + ".kestrin-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    error = make(name);
    if (error == 0)
      return name;
    // Only a taken name is worth another try. After 101 taken names, error still holds that
    // reason.
    if (!IsNameTaken(error))
      break;
  }
  return "";
}

void Disk::RemoveHidden(const std::string &path, std::vector<TLeftName> &left, bool folder,
                        bool mayBeGone, const std::optional<TFileId> &madeIn) {
  const SysError error =
      folder ? Through(DiskCall::RemoveFolder, [&] { return ks::RemoveFolder(path); }, {path})
             : RemoveFile(path);
  if (error == 0 || (mayBeGone && IsNotFound(error)))
    return;
  // With another error the name may still be there. Without madeIn a missing name cannot be
  // explained, so it is recorded with the system's error too.
  if (!IsNotFound(error) || !madeIn) {
    left.push_back({path, error});
    return;
  }
  const std::string in = FolderOf(path);
  TFileId now;
  // The name is missing here. If its folder still has the identity in madeIn, nothing stays
  // behind; if the identity differs or cannot be read, the entry is marked as moved. An empty
  // folder part means the current folder, asked for as a dot.
  if (FileIdentity(in.empty() ? "." : in, now) != 0 || now != *madeIn)
    left.push_back({path, error, true});
}

SysError Disk::RemoveFile(const std::string &path) {
  return Through(DiskCall::RemoveFile, [&] { return ks::RemoveFile(path); }, {path});
}

SysError Disk::OpenFolderLock(const std::string &folder, FileHandle &lock) {
  return Through(DiskCall::OpenFolderLock, [&] { return ks::OpenFolderLock(folder, lock); },
                 {folder});
}

SysError Disk::TakeFolderLock(FileHandle lock, bool wait, bool &held) {
  return Through(DiskCall::TakeFolderLock, [&] { return ks::TakeFolderLock(lock, wait, held); });
}

unsigned long Disk::FolderLockHolder(const std::string &folder) {
  // Has no kind in DiskCall, so it does not pass Fault.
  return ks::FolderLockHolder(folder);
}

void Disk::CloseFolderLock(FileHandle lock, bool held) {
  // Fault's result is dropped: the lock is closed in either case, and there is no error to return.
  Fault(DiskCall::CloseFolderLock, {});
  ks::CloseFolderLock(lock, held);
}

} // namespace ks
