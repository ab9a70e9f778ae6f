// Large buffers about to be written: their pages faulted in by one call
// instead of one fault per page, which costs several microseconds a page on
// virtual machines. Internal header.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "GeneratedRange.h"

namespace morvex {

// Below this a buffer's few faults cost less than the call.
constexpr std::size_t kPopulatedBytes = 256 * 1024;

// Faults in the whole pages of [data, data + bytes) for writing
// (MADV_POPULATE_WRITE, Linux 5.14); nothing where the kernel lacks it. The
// contents stay as they are.
inline void populateForWriting(void* data, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    if (!data || bytes < kPopulatedBytes) return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// vector.reserve(count), the new room's pages faulted in at once.
template <class T>
void reserveWithPages(std::vector<T>& vector, std::size_t count) {
    if (count <= vector.capacity()) return;
    vector.reserve(count);
    populateForWriting(vector.data() + vector.size(), (count - vector.size()) * sizeof(T));
}

// vector.resize(count), the new room's pages faulted in at once first.
template <class T>
void resizeWithPages(std::vector<T>& vector, std::size_t count) {
    reserveWithPages(vector, count);
    vector.resize(count);
}

// vector.assign(count, value), its pages faulted in at once first.
template <class T>
void fillWithPages(std::vector<T>& vector, std::size_t count, const T& value) {
    vector.clear();
    reserveWithPages(vector, count);
    vector.assign(count, value);
}

// vector.assign(values, values + count), its pages faulted in at once first
// (and no zeros written before the copy).
template <class T>
void assignWithPages(std::vector<T>& vector, const T* values, std::size_t count) {
    vector.clear();
    reserveWithPages(vector, count);
    vector.assign(values, values + count);
}

// The vector made of make(0) ... make(count - 1), each asked once in order
// and written once, its pages faulted in first.
template <class T, class Make>
void assignGenerated(std::vector<T>& vector, std::size_t count, Make&& make) {
    vector.clear();
    reserveWithPages(vector, count);
    appendGenerated(vector, count, make);
}

}  // namespace morvex
