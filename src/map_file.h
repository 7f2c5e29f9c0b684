// Reading a map file into its buffer, on helper threads when it is large.
#pragma once

#include "map_buffer.h"

#include <string>

namespace ks {

// Reads the file once, straight into the buffer, and indexes its lines as it goes.
MapBuffer ReadMapFile(const std::string &path, TreeRoom treeRoom,
                      KeptLines kept = KeptLines::Every); // EFOpenError, EReadError

} // namespace ks
