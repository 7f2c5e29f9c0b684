// A tmpfs for the cases that need a full, read-only or second disk.
#pragma once

#include <sys/mount.h>

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace e2e {

// A tmpfs mounted in a mount namespace of this test process alone, so that nothing outside it
// sees the mount and the mount goes with the process.
class SmallDisk {
public:
  SmallDisk(const std::filesystem::path &at, const std::string &options, unsigned long flags = 0)
      : at_(at) {
    std::filesystem::create_directory(at);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_)
      umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string &Why() const { return why_; }
  void Remount(unsigned long flags) {
    mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | flags, nullptr);
  }

private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

} // namespace e2e
