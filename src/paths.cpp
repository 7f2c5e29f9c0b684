/*
 * Splits paths by searching their text alone, without asking the file system.
 */
#include "paths.h"

namespace ks {

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t dot = path.find_last_of(".\\:/");
  std::string result(path);
  // In "a.b/c" the last hit is the slash, so ".xml" is appended, giving "a.b/c.xml".
  if (dot != std::string_view::npos && path[dot] == '.')
    result.resize(dot);
  return result + std::string(ext);
}

std::string FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace ks
