#include "disk.h"

namespace ks {

SysError RealDisk::WriteTarget(const std::string &path, std::string &target, bool &inPlace) {
  return ks::WriteTarget(path, target, inPlace);
}

SysError RealDisk::CheckReplaceable(const std::string &path) {
  return ks::CheckReplaceable(path);
}

SysError RealDisk::FileIdentity(const std::string &path, TFileId &id) {
  return ks::FileIdentity(path, id);
}

std::string RealDisk::PlaceOf(const std::string &path) {
  return ks::PlaceOf(path);
}

SysError RealDisk::CreateNewFile(const std::string &path, FileHandle &file,
                                 const std::string &like) {
  return ks::CreateNewFile(path, file, like);
}

SysError RealDisk::OpenInPlace(const std::string &target, FileHandle &file) {
  return ks::OpenInPlace(target, file);
}

SysError RealDisk::KeepOwnerAndMode(const std::string &target, FileHandle file) {
  return ks::KeepOwnerAndMode(target, file);
}

SysError RealDisk::WriteSome(FileHandle file, const char *bytes, std::size_t size,
                             std::size_t &written) {
  return ks::WriteSome(file, bytes, size, written);
}

SysError RealDisk::FlushToDisk(FileHandle file) {
  return ks::FlushToDisk(file);
}

SysError RealDisk::CloseFile(FileHandle file) {
  return ks::CloseFile(file);
}

SysError RealDisk::MakeSecondName(const std::string &existing, const std::string &name) {
  return ks::MakeSecondName(existing, name);
}

SysError RealDisk::CopyToNew(const std::string &existing, const std::string &name) {
  return ks::CopyToNew(existing, name);
}

SysError RealDisk::RenameOver(const std::string &from, const std::string &to) {
  return ks::RenameOver(from, to);
}

SysError RealDisk::RemoveFile(const std::string &path) {
  return ks::RemoveFile(path);
}

SysError RealDisk::MakeFolder(const std::string &path) {
  return ks::MakeFolder(path);
}

SysError RealDisk::RemoveFolder(const std::string &path) {
  return ks::RemoveFolder(path);
}

SysError RealDisk::OpenFolderLock(const std::string &folder, FileHandle &lock) {
  return ks::OpenFolderLock(folder, lock);
}

SysError RealDisk::TakeFolderLock(FileHandle lock, bool wait, bool &held) {
  return ks::TakeFolderLock(lock, wait, held);
}

unsigned long RealDisk::FolderLockHolder(const std::string &folder) {
  return ks::FolderLockHolder(folder);
}

void RealDisk::CloseFolderLock(FileHandle lock, bool held) {
  ks::CloseFolderLock(lock, held);
}

} // namespace ks
