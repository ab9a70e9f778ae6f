// Opening regular files without waiting, for readWholeFile and for the
// importer, which copies a file straight into the memory it hands to its
// reader. Internal header.
#pragma once

#include <cstddef>

namespace morvex {

// A descriptor (close-on-exec) of the regular file at path and its size in
// size, or -1 when it cannot be opened, is not a regular file (a FIFO, a
// directory, a device) or is larger than the machine's memory. Opened
// without blocking, so a FIFO without a writer fails at once.
int openRegularFile(const char* path, std::size_t& size) noexcept;

}  // namespace morvex
