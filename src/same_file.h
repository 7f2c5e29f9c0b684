// Whether two paths name one file: by identity where the file system's numbers can be trusted, and
// by the file system's word on the names where letter case, normalized letters or short names may
// make two spellings one file.
#pragma once

#include "disk.h"

#include <optional>
#include <string>
#include <vector>

namespace ks {

// Where a write lands: the file that is there, or else the folder that will hold it and the name
// that it will have there.
struct Spot {
  std::optional<TFileId> Id;
  std::optional<TFileId> Folder;
  std::string FolderPath;
  std::string Name;
  std::string Path; // the full path, for a folder that is not there either
};

// The spot of a file that is written (its target, links followed) and of one that is read.
Spot SpotOf(Disk &disk, const std::string &target);
Spot ReadSpot(Disk &disk, const std::string &path);

// Whether a and b are one file. Where their names may fold, a hidden probe folder asks the file
// system; its names that cannot be removed go into left. A probe that cannot be made counts as
// one file, so that no output takes another file's place unasked.
bool SameFile(Disk &disk, const Spot &a, const Spot &b, std::vector<TLeftName> &left);

// Whether two paths' names, folder by folder, may fold one to the other on a file system that
// ignores letter case, normalizes letters or gives short names.
bool MayFold(const std::string &a, const std::string &b);

} // namespace ks
