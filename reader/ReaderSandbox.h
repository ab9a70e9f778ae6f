// What the reader program gives up before it reads a byte of a file.
// Internal header.
#pragma once

#include <cstdint>

namespace morvex::fbx {

// Closes every descriptor but the channel, limits memory to memoryLimit bytes (of the
// data segment above what the sanitizer's shadow already holds, under
// AddressSanitizer; of the address space otherwise), file size to 0, open
// files to a handful and core dumps to none, then allows only the system
// calls that reading from memory and answering on the channel need. A
// kernel that refuses the filter leaves the reader with its limits.
void enterSandbox(std::uint64_t memoryLimit) noexcept;

}  // namespace morvex::fbx
