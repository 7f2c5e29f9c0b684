// Writing files safely: each new file goes to a temporary file beside its target and is renamed
// over it only once every file is complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct TNewFile {
  std::string Path;
  std::string_view Bytes;
};

// A failed rename puts back the files renamed before it. EFCreateError, EWriteError.
void ReplaceFiles(const std::vector<TNewFile> &files);

} // namespace ks
