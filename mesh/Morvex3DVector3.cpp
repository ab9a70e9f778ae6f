#include "Morvex3DVector3.h"

#include <cmath>

namespace {

// (x*x + y*y) + z*z, every operation in float.
inline float sumOfSquares(float x, float y, float z) {
    const float xy = x * x + y * y;
    return xy + z * z;
}

}  // namespace

extern "C" {

double Morvex3DVector3Length(const Morvex3DVector3* v) {
    return std::sqrt(static_cast<double>(sumOfSquares(v->x, v->y, v->z)));
}

void NormalizeMorvex3DVector3(Morvex3DVector3* v) {
    const double length = std::sqrt(static_cast<double>(sumOfSquares(v->x, v->y, v->z)));
    v->x = static_cast<float>(static_cast<double>(v->x) / length);
    v->y = static_cast<float>(static_cast<double>(v->y) / length);
    v->z = static_cast<float>(static_cast<double>(v->z) / length);
}

void CrossProduct(const Morvex3DVector3* a, const Morvex3DVector3* b, const Morvex3DVector3* c,
                  Morvex3DVector3* out) {
    const float ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
    const float vx = c->x - a->x, vy = c->y - a->y, vz = c->z - a->z;
    const float x = uz * vy - uy * vz;
    const float y = ux * vz - uz * vx;
    const float z = uy * vx - ux * vy;
    out->x = x;
    out->y = y;
    out->z = z;
}

bool vectorsAreEqual(const Morvex3DVector3* a, const Morvex3DVector3* b) {
    // Written as !(threshold > d) so that a NaN difference answers no.
    if (!(1e-5 > static_cast<double>(std::fabs(a->x - b->x)))) return false;
    if (!(1e-5 > static_cast<double>(std::fabs(a->y - b->y)))) return false;
    if (!(1e-5 > static_cast<double>(std::fabs(a->z - b->z)))) return false;
    return true;
}

double Morvex3DVector3Distance(Morvex3DVector3 a, Morvex3DVector3 b) {
    return std::sqrt(static_cast<double>(sumOfSquares(a.x - b.x, a.y - b.y, a.z - b.z)));
}

}  // extern "C"
