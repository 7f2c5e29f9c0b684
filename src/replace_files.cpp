#include "replace_files.h"

#include "errors.h"
#include "file_io.h"
#include "platform.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace ks {

namespace {

// Tries hidden names beside path until make(name) succeeds. An empty result leaves in error
// the reason why make failed for a name that was free.
template <class Make> std::string FreeName(const std::string &path, SysError &error, Make make) {
  const std::size_t cut = path.find_last_of(PathSeparators);
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  for (int attempt = 0; attempt <= 100; ++attempt) {
    const std::string name =
        folder + ".kestrin-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    error = make(name);
    if (error == 0)
      return name;
    if (!IsNameTaken(error))
      break;
  }
  return "";
}

// Writes bytes to a new temporary file beside target, flushed and closed; returns its name.
// Messages name path, as the user wrote it.
std::string WriteTemp(const std::string &path, const std::string &target, std::string_view bytes) {
  if (const SysError error = CheckReplaceable(path); error != 0)
    throw FileError("EFCreateError", "create", path, error);
  FileHandle file = 0;
  SysError error = 0;
  const std::string temp =
      FreeName(target, error, [&](const std::string &name) { return CreateNewFile(name, file); });
  if (temp.empty())
    throw FileError("EFCreateError", "create", path, error);

  error = WriteAll(file, bytes);
  if (error == 0)
    error = FlushToDisk(file);
  const SysError closed = CloseFile(file);
  if (error == 0)
    error = closed;
  if (error != 0) {
    RemoveFile(temp);
    throw FileError("EWriteError", "write", path, error);
  }
  return temp;
}

// A second name (a hard link) of the file at path; empty when there is none, and then fresh
// tells whether no file was there at all.
std::string SecondName(const std::string &path, bool &fresh) {
  SysError error = 0;
  const std::string name =
      FreeName(path, error, [&](const std::string &free) { return MakeSecondName(path, free); });
  fresh = name.empty() && IsNotFound(error);
  return name;
}

// A device or a FIFO keeps no old bytes.
void WriteInPlace(const std::string &path, const std::string &target, std::string_view bytes) {
  FileHandle file = 0;
  if (const SysError error = OpenInPlace(target, file); error != 0)
    throw FileError("EFCreateError", "create", path, error);
  const SysError error = WriteAll(file, bytes);
  const SysError closed = CloseFile(file);
  if (error != 0 || closed != 0)
    throw FileError("EWriteError", "write", path, error != 0 ? error : closed);
}

// Where a rename puts the file: the real folder and the name in it.
std::optional<std::filesystem::path> Place(const std::string &path) {
  const std::filesystem::path file(path);
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(file.has_parent_path() ? file.parent_path() : ".", error);
  if (error)
    return std::nullopt;
  return folder / file.filename();
}

struct Pending {
  std::string Target;   // the file that the path names, links followed
  bool InPlace = false; // a device or a FIFO, written directly
  std::string Temp;     // the new bytes, until renamed
  std::string Reserve;  // a second name of the old file, until every file is in place
  bool Fresh = false;   // there was no old file
};

// Puts the old file back after its replacement, or removes a file that was new.
void PutBack(const std::string &path, Pending &pending) {
  if (!pending.Reserve.empty()) {
    if (RenameOver(pending.Reserve, path) == 0)
      pending.Reserve.clear();
  } else if (pending.Fresh) {
    RemoveFile(path);
  }
}

} // namespace

void ReplaceFiles(const std::vector<TNewFile> &files) {
  std::vector<Pending> pending(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    pending[i].Target = WriteTarget(files[i].Path, pending[i].InPlace);

  // The later file would silently take the place of the earlier one.
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const auto place = Place(pending[i].Target);
      if (place && place == Place(pending[j].Target))
        throw RunError("EFCreateError", "Cannot create file \"" + FullPath(files[i].Path) +
                                            "\". The run writes another file to this path");
    }

  // Whatever ends the replacement, no temporary file and no reserve is left behind.
  struct Cleanup {
    std::vector<Pending> &Files;
    ~Cleanup() {
      for (const Pending &p : Files) {
        if (!p.Temp.empty())
          RemoveFile(p.Temp);
        if (!p.Reserve.empty())
          RemoveFile(p.Reserve);
      }
    }
  } cleanup{pending};

  // A FIFO that no one reads stops the run before any file is replaced.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (pending[i].InPlace)
      WriteInPlace(files[i].Path, pending[i].Target, files[i].Bytes);
  std::size_t renames = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!pending[i].InPlace) {
      pending[i].Temp = WriteTemp(files[i].Path, pending[i].Target, files[i].Bytes);
      ++renames;
    }

  // Every file is complete. An old file that a later failed rename would have to bring back
  // keeps a second name until the last file is in place.
  for (std::size_t i = 0; i < files.size(); ++i) {
    Pending &p = pending[i];
    if (p.InPlace)
      continue;
    if (--renames > 0)
      p.Reserve = SecondName(p.Target, p.Fresh);
    if (const SysError error = RenameOver(p.Temp, p.Target); error != 0) {
      for (std::size_t j = i; j-- > 0;)
        if (!pending[j].InPlace)
          PutBack(pending[j].Target, pending[j]);
      throw FileError("EFCreateError", "create", files[i].Path, error);
    }
    p.Temp.clear();
  }
}

} // namespace ks
