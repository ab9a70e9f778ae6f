// Scratch and pool buffers from the C allocator, freed on every way out, so
// that an operation that gives up half way leaks nothing. Internal header.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace morvex {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using CBuffer = std::unique_ptr<T[], FreeDeleter>;

enum class BufferFill { Uninitialised, Zero };

// count entries, cleared only when asked; null when the allocator has no
// room. A request whose byte size would not fit in size_t fails instead of
// wrapping.
template <class T>
CBuffer<T> allocateBuffer(std::size_t count, BufferFill fill = BufferFill::Uninitialised) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return CBuffer<T>();
    void* memory = fill == BufferFill::Zero ? std::calloc(count, sizeof(T))
                                            : std::malloc(count * sizeof(T));
    return CBuffer<T>(static_cast<T*>(memory));
}

}  // namespace morvex
