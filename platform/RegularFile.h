// Opening and reading regular files without waiting, for readWholeFile and
// for the importer, which reads a file straight into the memory it hands to
// its reader. Internal header.
#pragma once

#include <cstddef>

namespace morvex {

// A descriptor (close-on-exec) of the regular file at path and its size in
// size, or -1 when it cannot be opened, is not a regular file (a FIFO, a
// directory, a device) or is larger than the machine's memory. Opened
// without blocking, so a FIFO without a writer fails at once.
int openRegularFile(const char* path, std::size_t& size) noexcept;

// Reads from fd into out until size bytes are in or the file ends (it may
// have shrunk); done is how many came. False on a read error.
bool readUpTo(int fd, unsigned char* out, std::size_t size, std::size_t& done) noexcept;

}  // namespace morvex
