#include "Morvex3DVector3.h"

#include "VectorMath.h"

extern "C" {

double Morvex3DVector3Length(const Morvex3DVector3* v) { return morvex::lengthOf(v->x, v->y, v->z); }

void NormalizeMorvex3DVector3(Morvex3DVector3* v) { morvex::normalizeInPlace(*v); }

void CrossProduct(const Morvex3DVector3* a, const Morvex3DVector3* b, const Morvex3DVector3* c,
                  Morvex3DVector3* out) {
    // Everything is read before out is written, so out may alias an input.
    *out = morvex::crossProductOf(*a, *b, *c);
}

bool vectorsAreEqual(const Morvex3DVector3* a, const Morvex3DVector3* b) {
    return morvex::approximatelyEqual(*a, *b);
}

double Morvex3DVector3Distance(Morvex3DVector3 a, Morvex3DVector3 b) {
    return morvex::lengthOf(a.x - b.x, a.y - b.y, a.z - b.z);
}

}  // extern "C"
