// Path names, taken apart by two rules. The names that the tool gives files (the scene beside the
// map, the settings beside the program) end a folder at '/', '\' or ':' on either system; where a
// file lies on the system, its folders end at the system's separators (PathSeparators: '/' on
// POSIX, where '\' and ':' are letters of a name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// A path's extension is what follows its last dot after the last separator.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string FileName(std::string_view path); // without its folder

// The folder that holds path on this system, as a path that ends in a separator; "" for the
// current folder.
std::string FolderOf(std::string_view path);
// The names between the system's separators, folder by folder: "a//b/" gives a, "", b, "".
std::vector<std::string_view> PathNames(std::string_view path);

} // namespace ks
