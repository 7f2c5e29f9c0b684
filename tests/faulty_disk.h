// A Disk that makes the real calls, but fails a chosen one at its n-th time, or marks a signal
// just before it, so that a test reaches any failure of a replacement on either system.
#pragma once

#include "disk.h"
#include "interrupt.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ks {

enum class Call {
  WriteTarget,
  CheckReplaceable,
  FileIdentity,
  PlaceOf,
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

class FaultyDisk : public RealDisk {
public:
  // The n-th call (from 1) fails with error; a close closes the file all the same. With a text,
  // only calls with a path that holds it count (a call on a handle has none).
  FaultyDisk &Fail(Call call, int n, SysError error, std::string text = "") {
    rules_.push_back({call, n, error, 0, std::move(text)});
    return *this;
  }
  // A signal comes just before the n-th call, which is then made.
  FaultyDisk &Signal(Call call, int n, int signal, std::string text = "") {
    rules_.push_back({call, n, 0, signal, std::move(text)});
    return *this;
  }
  int Calls(Call call) const { return counts_[static_cast<int>(call)]; }

  SysError WriteTarget(const std::string &path, std::string &target, bool &inPlace) override {
    return Hit(Call::WriteTarget, [&] { return RealDisk::WriteTarget(path, target, inPlace); },
               {path});
  }
  SysError CheckReplaceable(const std::string &path) override {
    return Hit(Call::CheckReplaceable, [&] { return RealDisk::CheckReplaceable(path); }, {path});
  }
  SysError FileIdentity(const std::string &path, TFileId &id) override {
    return Hit(Call::FileIdentity, [&] { return RealDisk::FileIdentity(path, id); }, {path});
  }
  std::string PlaceOf(const std::string &path) override {
    Count(Call::PlaceOf, {path});
    return RealDisk::PlaceOf(path);
  }
  SysError CreateNewFile(const std::string &path, FileHandle &file,
                         const std::string &like) override {
    return Hit(Call::CreateNewFile, [&] { return RealDisk::CreateNewFile(path, file, like); },
               {path});
  }
  SysError OpenInPlace(const std::string &target, FileHandle &file) override {
    return Hit(Call::OpenInPlace, [&] { return RealDisk::OpenInPlace(target, file); }, {target});
  }
  SysError KeepOwnerAndMode(const std::string &target, FileHandle file) override {
    return Hit(Call::KeepOwnerAndMode, [&] { return RealDisk::KeepOwnerAndMode(target, file); },
               {target});
  }
  SysError WriteSome(FileHandle file, const char *bytes, std::size_t size,
                     std::size_t &written) override {
    return Hit(Call::WriteSome, [&] { return RealDisk::WriteSome(file, bytes, size, written); });
  }
  SysError FlushToDisk(FileHandle file) override {
    return Hit(Call::FlushToDisk, [&] { return RealDisk::FlushToDisk(file); });
  }
  SysError CloseFile(FileHandle file) override {
    const SysError error = Hit(Call::CloseFile, [] { return SysError{0}; });
    const SysError closed = RealDisk::CloseFile(file);
    return error != 0 ? error : closed;
  }
  SysError MakeSecondName(const std::string &existing, const std::string &name) override {
    return Hit(Call::MakeSecondName, [&] { return RealDisk::MakeSecondName(existing, name); },
               {existing, name});
  }
  SysError CopyToNew(const std::string &existing, const std::string &name) override {
    return Hit(Call::CopyToNew, [&] { return RealDisk::CopyToNew(existing, name); },
               {existing, name});
  }
  SysError RenameOver(const std::string &from, const std::string &to) override {
    return Hit(Call::RenameOver, [&] { return RealDisk::RenameOver(from, to); }, {from, to});
  }
  SysError RemoveFile(const std::string &path) override {
    return Hit(Call::RemoveFile, [&] { return RealDisk::RemoveFile(path); }, {path});
  }
  SysError MakeFolder(const std::string &path) override {
    return Hit(Call::MakeFolder, [&] { return RealDisk::MakeFolder(path); }, {path});
  }
  SysError RemoveFolder(const std::string &path) override {
    return Hit(Call::RemoveFolder, [&] { return RealDisk::RemoveFolder(path); }, {path});
  }
  SysError OpenFolderLock(const std::string &folder, FileHandle &lock) override {
    return Hit(Call::OpenFolderLock, [&] { return RealDisk::OpenFolderLock(folder, lock); },
               {folder});
  }
  SysError TakeFolderLock(FileHandle lock, bool wait, bool &held) override {
    return Hit(Call::TakeFolderLock, [&] { return RealDisk::TakeFolderLock(lock, wait, held); });
  }
  void CloseFolderLock(FileHandle lock, bool held) override {
    Count(Call::CloseFolderLock);
    RealDisk::CloseFolderLock(lock, held);
  }

private:
  struct Rule {
    Call On;
    int N;
    SysError Error;
    int Signal;
    std::string Text;
    int Seen = 0;
  };

  // The error of a rule that fires at this call, or 0; marks the signals of those that fire.
  SysError Count(Call call, std::initializer_list<std::string_view> paths = {}) {
    ++counts_[static_cast<int>(call)];
    SysError error = 0;
    for (Rule &rule : rules_) {
      if (rule.On != call)
        continue;
      bool counts = rule.Text.empty();
      for (const std::string_view path : paths)
        counts = counts || path.find(rule.Text) != std::string_view::npos;
      if (counts && ++rule.Seen == rule.N) {
        if (rule.Signal != 0)
          MarkInterrupted(rule.Signal);
        else if (error == 0)
          error = rule.Error;
      }
    }
    return error;
  }

  template <class Real>
  SysError Hit(Call call, Real real, std::initializer_list<std::string_view> paths = {}) {
    const SysError error = Count(call, paths);
    return error != 0 ? error : real();
  }

  std::vector<Rule> rules_;
  std::array<int, static_cast<int>(Call::Count)> counts_{};
};

} // namespace ks
