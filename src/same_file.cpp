#include "same_file.h"

#include "paths.h"

#include <algorithm>

namespace ks {

namespace {

std::optional<TFileId> IdentityOf(Disk &disk, const std::string &path) {
  TFileId id;
  return disk.FileIdentity(path, id) == 0 ? std::optional(id) : std::nullopt;
}

bool MayBeShortName(std::string_view name) {
  return name.size() <= 12 && name.find('~') != std::string_view::npos;
}

// A name that may fold to another: letters in other case, letters outside ASCII, which a file
// system may also normalize, or a short (8.3) name such as "SCENE-~1.BOD", which Windows gives a
// longer name as well.
bool MayFoldName(std::string_view a, std::string_view b) {
  const auto ascii = [](std::string_view name) {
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

// The file system's word on two names: a hidden folder made beside a holds a file under a's
// name, which is looked up under b's name through b's folder. Inside the folder the name is whole,
// however long, and the folder has the case rules of its own folder (ext4 hands case folding down
// to new folders). A short name is looked up, never made: the file system gives it to the longer
// name.
bool OneByName(Disk &disk, const Spot &first, const Spot &second, std::vector<TLeftName> &left) {
  const bool swap = MayBeShortName(first.Name) && !MayBeShortName(second.Name);
  const Spot &a = swap ? second : first;
  const Spot &b = swap ? first : second;
  SysError error = 0;
  const std::string probe = disk.MakeHidden(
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
    disk.RemoveHidden(made, left);
  }
  disk.RemoveHidden(probe, left, true, false, a.Folder);
  return same;
}

} // namespace

// The name as the system's full path gives it: on Windows without the trailing dots and spaces
// that no name keeps.
Spot SpotOf(Disk &disk, const std::string &target) {
  const std::string folder = FolderOf(target);
  const std::string place = disk.FullPathOf(target);
  return {IdentityOf(disk, target), IdentityOf(disk, folder.empty() ? "." : folder), folder,
          place.substr(FolderOf(place).size()), place};
}

Spot ReadSpot(Disk &disk, const std::string &path) {
  std::string target;
  bool inPlace = false;
  return SpotOf(disk, disk.WriteTarget(path, target, inPlace) == 0 ? target : path);
}

// Where names may fold, the file system's word on the names decides, not the numbers: a FUSE file
// system such as exfat-fuse gives each spelling of one file an inode number of its own.
bool SameFile(Disk &disk, const Spot &a, const Spot &b, std::vector<TLeftName> &left) {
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
  return MayFold(a.Path, b.Path) && OneByName(disk, a, b, left);
}

bool MayFold(const std::string &a, const std::string &b) {
  const std::vector<std::string_view> one = PathNames(a), two = PathNames(b);
  return one.size() == two.size() && std::equal(one.begin(), one.end(), two.begin(),
                                                [](std::string_view x, std::string_view y) {
                                                  return x == y || MayFoldName(x, y);
                                                });
}

} // namespace ks
