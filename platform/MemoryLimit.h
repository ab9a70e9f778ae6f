// What one load may ask of the machine.
#pragma once

#include <cstdint>

namespace morvex {

// The machine's physical memory in bytes (the largest value when it cannot
// be known). A load that would need more is refused before it allocates:
// with overcommit the allocations would succeed and the process be killed
// when the pages are touched.
std::uint64_t physicalMemory();

}  // namespace morvex
