// The system calls that replacing files makes, behind one interface, so that a test can fail
// any one of them (tests/faulty_disk.h). RealDisk makes them through platform.h.
#pragma once

#include "platform.h"

#include <string>

namespace ks {

class Disk {
public:
  virtual ~Disk() = default;

  virtual SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace) = 0;
  virtual SysError CheckReplaceable(const std::string &path) = 0;
  virtual SysError FileIdentity(const std::string &path, TFileId &id) = 0;
  virtual std::string PlaceOf(const std::string &path) = 0;

  virtual SysError CreateNewFile(const std::string &path, FileHandle &file,
                                 const std::string &like) = 0;
  virtual SysError OpenInPlace(const std::string &target, FileHandle &file) = 0;
  virtual SysError KeepOwnerAndMode(const std::string &target, FileHandle file) = 0;
  virtual SysError WriteSome(FileHandle file, const char *bytes, std::size_t size,
                             std::size_t &written) = 0;
  virtual SysError FlushToDisk(FileHandle file) = 0;
  virtual SysError CloseFile(FileHandle file) = 0;

  virtual SysError MakeSecondName(const std::string &existing, const std::string &name) = 0;
  virtual SysError CopyToNew(const std::string &existing, const std::string &name) = 0;
  virtual SysError RenameOver(const std::string &from, const std::string &to) = 0;
  virtual SysError RemoveFile(const std::string &path) = 0;
  virtual SysError MakeFolder(const std::string &path) = 0;
  virtual SysError RemoveFolder(const std::string &path) = 0;

  virtual SysError OpenFolderLock(const std::string &folder, FileHandle &lock) = 0;
  virtual SysError TakeFolderLock(FileHandle lock, bool wait, bool &held) = 0;
  virtual unsigned long FolderLockHolder(const std::string &folder) = 0;
  virtual void CloseFolderLock(FileHandle lock, bool held) = 0;
};

class RealDisk : public Disk {
public:
  SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace) override;
  SysError CheckReplaceable(const std::string &path) override;
  SysError FileIdentity(const std::string &path, TFileId &id) override;
  std::string PlaceOf(const std::string &path) override;

  SysError CreateNewFile(const std::string &path, FileHandle &file,
                         const std::string &like) override;
  SysError OpenInPlace(const std::string &target, FileHandle &file) override;
  SysError KeepOwnerAndMode(const std::string &target, FileHandle file) override;
  SysError WriteSome(FileHandle file, const char *bytes, std::size_t size,
                     std::size_t &written) override;
  SysError FlushToDisk(FileHandle file) override;
  SysError CloseFile(FileHandle file) override;

  SysError MakeSecondName(const std::string &existing, const std::string &name) override;
  SysError CopyToNew(const std::string &existing, const std::string &name) override;
  SysError RenameOver(const std::string &from, const std::string &to) override;
  SysError RemoveFile(const std::string &path) override;
  SysError MakeFolder(const std::string &path) override;
  SysError RemoveFolder(const std::string &path) override;

  SysError OpenFolderLock(const std::string &folder, FileHandle &lock) override;
  SysError TakeFolderLock(FileHandle lock, bool wait, bool &held) override;
  unsigned long FolderLockHolder(const std::string &folder) override;
  void CloseFolderLock(FileHandle lock, bool held) override;
};

} // namespace ks
