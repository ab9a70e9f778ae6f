// Reading a whole file into memory.
#pragma once

#include <optional>
#include <vector>

#include "Export.h"

namespace morvex {

// The whole contents of the regular file at path, or nothing when it cannot
// be opened or read (a missing file, a directory, a device, a FIFO, a file
// larger than the machine's memory, no path). It never waits: the file is
// opened without blocking and its kind is checked before anything is read.
MORVEX_EXPORT std::optional<std::vector<unsigned char>> readWholeFile(const char* path);

}  // namespace morvex
