// The arithmetic of the exported vector functions, inline, for the mesh
// operations that run it once per face, vertex or corner: the exported
// functions are these same bodies, so both round alike (the build forbids
// fused multiply-add). Internal to the library; not installed.
#pragma once

#include <cmath>

#include "Morvex3DVector3.h"

namespace morvex {

// (x*x + y*y) + z*z, every operation in float.
inline float sumOfSquares(float x, float y, float z) noexcept {
    const float xy = x * x + y * y;
    return xy + z * z;
}

// The double square root of the single-precision sum of squares.
inline double lengthOf(float x, float y, float z) noexcept {
    return std::sqrt(static_cast<double>(sumOfSquares(x, y, z)));
}

// A float widened to double. Inlined after a computation that rounds a
// double to this float, GCC 12's straight-line vectorizer can take the
// unrounded double instead, skipping the rounding; the empty asm hands it
// the float itself.
inline double widened(float value) noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(value));
#endif
    return static_cast<double>(value);
}

// Each component divided by the length in double, rounded to float on store.
inline void normalizeInPlace(Morvex3DVector3& v) noexcept {
    const float x = v.x, y = v.y, z = v.z;
    const double length = std::sqrt(widened(sumOfSquares(x, y, z)));
    v.x = static_cast<float>(widened(x) / length);
    v.y = static_cast<float>(widened(y) / length);
    v.z = static_cast<float>(widened(z) / length);
}

// (c - a) x (b - a) in float.
inline Morvex3DVector3 crossProductOf(const Morvex3DVector3& a, const Morvex3DVector3& b,
                                      const Morvex3DVector3& c) noexcept {
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    return {uz * vy - uy * vz, ux * vz - uz * vx, uy * vx - ux * vy};
}

// Every axis differs by less than 1e-5, the difference in float and the
// comparison in double. Written as !(threshold > d) so that a NaN
// difference answers no.
inline bool approximatelyEqual(const Morvex3DVector3& a, const Morvex3DVector3& b) noexcept {
    if (!(1e-5 > static_cast<double>(std::fabs(a.x - b.x)))) return false;
    if (!(1e-5 > static_cast<double>(std::fabs(a.y - b.y)))) return false;
    if (!(1e-5 > static_cast<double>(std::fabs(a.z - b.z)))) return false;
    return true;
}

}  // namespace morvex
