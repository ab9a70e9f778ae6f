/*
 * Multiplies page count by page size on the first call and keeps the result for later ones.
 */
#include "MemoryLimit.h"

#include <unistd.h>

#include <limits>

namespace morvex {

std::uint64_t physicalMemory() {
    static const std::uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
        std::uint64_t product = 0;
        // sysconf reports failure as -1, which must be caught before the unsigned cast.
        if (pages <= 0 || pageSize <= 0 ||
            __builtin_mul_overflow(std::uint64_t(pages), std::uint64_t(pageSize), &product))
            return std::numeric_limits<std::uint64_t>::max();
        return product;
    }();
    return bytes;
}

}  // namespace morvex
