// Writing files safely: each new file goes to a temporary file beside its target and is renamed
// over it only once every file is complete.
#pragma once

#include "disk.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct TNewFile {
  std::string Path;
  std::string_view Bytes;
};

// What a replacement tells besides its outcome.
struct TReplaceNotes {
  // Once a second has passed waiting for the turn in a folder: the process of the run that holds
  // it, or 0 where the system does not tell.
  std::function<void(const std::string &folder, unsigned long holder)> Waiting;
  std::vector<TLeftName> Left; // filled also when the replacement fails
};

// A file that is one of reads (the files the run reads), or one that another of files names,
// is refused before anything is written. A failed rename or a signal (interrupt.h) puts back
// the files renamed before it. EFCreateError, EWriteError, Interrupted.
void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  TReplaceNotes &notes);
// The same through disk, which a test fails at any call.
void ReplaceFiles(const std::vector<TNewFile> &files, const std::vector<std::string> &reads,
                  Disk &disk, TReplaceNotes &notes);

} // namespace ks
