// Bit-exact float comparison: NaN equals NaN of the same pattern, and +0
// differs from -0, which == cannot tell.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include <MorvexCore/mesh/Morvex3DVector3.h>

inline std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline bool sameFloat(float a, float b) { return floatBits(a) == floatBits(b); }

inline bool sameVector(const Morvex3DVector3& a, const Morvex3DVector3& b) {
    return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z);
}

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
