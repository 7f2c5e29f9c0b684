// Path names as the tool takes them apart: a folder ends at '/', '\' or ':' on either system.
#pragma once

#include <string>
#include <string_view>

namespace ks {

// A path's extension is what follows its last dot after the last separator.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string FileName(std::string_view path); // without its folder

} // namespace ks
