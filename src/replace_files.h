// Writing files safely: each new file goes to a temporary file beside its target and is renamed
// over it only once every file is complete.
#pragma once

#include "disk.h"

#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct TNewFile {
  std::string Path;
  std::string_view Bytes;
};

// A file that is one of reads (the files the run reads), or one that another of files names,
// is refused before anything is written. A failed rename or a signal (interrupt.h) puts back
// the files renamed before it. EFCreateError, EWriteError, Interrupted.
void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads);
// The same through the calls of disk.
void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  Disk &disk);

} // namespace ks
