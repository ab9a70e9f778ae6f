// What the FBX-path log prints with "%08x" / "%x" for a node or a mesh: the
// low 32 bits of its address, enough to tell the objects of one load apart.
// Internal header.
#pragma once

#include <cstdint>

namespace morvex::fbx {

inline std::uint32_t logIdentity(const void* object) noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace morvex::fbx
