/*
 * Splits path strings purely as text, without asking the file system, by searching back for the
 * last separator or forward for each one.
 */
#include "paths.h"

#include "platform.h"

namespace ks {

namespace {

constexpr std::string_view NameEnds = "/\\:";

} // namespace

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t end = path.find_last_of(NameEnds);
  const std::size_t dot = path.rfind('.');
  std::string result(path);
  // A dot before the last separator belongs to a folder: "a.b/c" with ".x" becomes "a.b/c.x".
  if (dot != std::string_view::npos && (end == std::string_view::npos || dot > end))
    result.resize(dot);
  return result + std::string(ext);
}

std::string FileName(std::string_view path) {
  const std::size_t end = path.find_last_of(NameEnds);
  return std::string(end == std::string_view::npos ? path : path.substr(end + 1));
}

std::string FolderOf(std::string_view path) {
  const std::size_t end = path.find_last_of(PathSeparators);
  // Keeping the separator makes "/m" give "/", distinct from the current folder's "".
  return std::string(end == std::string_view::npos ? "" : path.substr(0, end + 1));
}

// The names are views into path, whose characters must outlive them.
std::vector<std::string_view> PathNames(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::size_t at = 0;;) {
    const std::size_t end = path.find_first_of(PathSeparators, at);
    names.push_back(path.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos)
      return names;
    at = end + 1;
  }
}

} // namespace ks
