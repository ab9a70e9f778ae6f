// The check a 3DS file passes before lib3ds 1.3 may read it. lib3ds trusts
// every count, index and chunk length it reads: it crashes on corner indices
// beyond the point list, loops for ever on a chunk of length 0, recurses
// without end on a node that is its own ancestor, and leaks what it built when
// its read fails. The checker walks the chunk tree the way lib3ds will walk it
// and passes only files that lib3ds reads to the end without any of that.
// It never changes the bytes; it only decides whether lib3ds sees them.
#pragma once

#include <cstddef>

namespace morvex {

// True when lib3ds can read the size bytes at data (a whole file) safely and
// successfully, reading bytes beyond the end as zeros.
bool threeDSFileIsSound(const unsigned char* data, std::size_t size);

}  // namespace morvex
