// The library's coordinate type and the exported functions on it.
//
// Arithmetic is single precision, each product, sum and difference rounded
// to float; only the square roots, the divisions by a length and the
// equality threshold are done in double. The library is built without
// fused multiply-add contraction so that this holds on every machine.
#pragma once

#include "../platform/Export.h"

// Three 32-bit floats and nothing else, so that n vectors are 3n floats.
// A position, a texture coordinate (x = s, y = t; z unused) or a normal.
struct Morvex3DVector3 {
    float x;
    float y;
    float z;
};

static_assert(sizeof(Morvex3DVector3) == 3 * sizeof(float), "vectors must pack as three floats");

extern "C" {

// Length of v, the double square root of its single-precision sum of squares.
MORVEX_EXPORT double Morvex3DVector3Length(const Morvex3DVector3* v);

// Scales v to unit length in place. A zero length gives NaN for zero
// components and infinities for the others; nothing is reported.
MORVEX_EXPORT void NormalizeMorvex3DVector3(Morvex3DVector3* v);

// out = (c - a) x (b - a). For a triangle p0, p1, p2 passed as p2, p1, p0 it
// is the face normal (p1 - p0) x (p2 - p0). out may alias any input.
MORVEX_EXPORT void CrossProduct(const Morvex3DVector3* a, const Morvex3DVector3* b,
                                const Morvex3DVector3* c, Morvex3DVector3* out);

// True when every axis differs by less than 1e-5. A NaN or infinite
// component makes the vector equal to none, itself included.
MORVEX_EXPORT bool vectorsAreEqual(const Morvex3DVector3* a, const Morvex3DVector3* b);

// Distance between two points.
MORVEX_EXPORT double Morvex3DVector3Distance(Morvex3DVector3 a, Morvex3DVector3 b);

}  // extern "C"
