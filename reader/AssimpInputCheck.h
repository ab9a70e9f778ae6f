// The check a file's bytes pass before Assimp 5.2 may read them. Assimp
// crashes or loops for ever on some malformed OBJ and COLLADA texts; the
// check finds the constructs that do that and names them, so the file fails
// with our text and Assimp never sees it. One pass over the bytes; it never
// changes them. Internal header.
#pragma once

#include <cstddef>

namespace morvex::fbx {

// Null when Assimp's reader for the extension ("obj", "dae", ...) can be
// handed the size bytes at data; otherwise why not.
const char* assimpMishandles(const unsigned char* data, std::size_t size, const char* extension) noexcept;

}  // namespace morvex::fbx
