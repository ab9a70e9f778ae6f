// Bounds and placement of a mesh. Comparisons are strict, so an equal value
// (+0 against -0) keeps the earlier one and a NaN never replaces a running
// value. Centre, normalise, scale and translate compute in double and round
// to float on store; rotation works in float with double sines and cosines.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Morvex3DObject.h"
#include "VectorMath.h"

namespace {

inline void widenMax(Morvex3DVector3& bound, const Morvex3DVector3& p) noexcept {
    if (p.x > bound.x) bound.x = p.x;
    if (p.y > bound.y) bound.y = p.y;
    if (p.z > bound.z) bound.z = p.z;
}

inline void widenMin(Morvex3DVector3& bound, const Morvex3DVector3& p) noexcept {
    if (bound.x > p.x) bound.x = p.x;
    if (bound.y > p.y) bound.y = p.y;
    if (bound.z > p.z) bound.z = p.z;
}

inline float scaled(float value, double factor) noexcept {
    return static_cast<float>(static_cast<double>(value) * factor);
}

inline float shifted(float value, double offset) noexcept {
    return static_cast<float>(static_cast<double>(value) + offset);
}

inline void scaleVector(Morvex3DVector3& v, double sx, double sy, double sz) noexcept {
    v.x = scaled(v.x, sx);
    v.y = scaled(v.y, sy);
    v.z = scaled(v.z, sz);
}

inline void translateVector(Morvex3DVector3& v, double dx, double dy, double dz) noexcept {
    v.x = shifted(v.x, dx);
    v.y = shifted(v.y, dy);
    v.z = shifted(v.z, dz);
}

// Turn about X by +a, about Y by -b, about Z by +c, every step in float.
struct Rotation {
    float ca, sa, cb, sb, cc, sc;

    void apply(Morvex3DVector3& v) const noexcept {
        const float y1 = ca * v.y - sa * v.z;
        const float z1 = sa * v.y + ca * v.z;
        const float x2 = cb * v.x - sb * z1;
        const float z2 = sb * v.x + cb * z1;
        const float x3 = cc * x2 - sc * y1;
        const float y3 = sc * x2 + cc * y1;
        v = {x3, y3, z2};
    }
};

inline double radians(double degrees) noexcept { return degrees * 3.141592653589793 / 180.0; }

}  // namespace

void Morvex3DObject::calculateBounds() noexcept {
    if (_vertexCount == 0) return;
    // Running bounds in locals: kept in members, every step would go to
    // memory, since a store through the position pointer might change them.
    const Morvex3DVector3* positions = _vertices;
    const std::uint32_t count = _vertexCount;
#if defined(__SSE2__)
    // The three axes at once: maxps(v, hi) is (v > hi ? v : hi) lane by lane
    // and minps(v, lo) is (v < lo ? v : lo), the strict comparisons above,
    // NaN and signed zeros included. The fourth lane is not used; the last
    // vertex is read alone, so that nothing past the pool is.
    const auto load = [positions](std::uint32_t i) { return _mm_loadu_ps(&positions[i].x); };
    const auto loadLast = [positions](std::uint32_t i) {
        return _mm_setr_ps(positions[i].x, positions[i].y, positions[i].z, 0.0f);
    };
    __m128 lo = count > 1 ? load(0) : loadLast(0), hi = lo;
    for (std::uint32_t i = 1; i + 1 < count; ++i) {
        const __m128 v = load(i);
        hi = _mm_max_ps(v, hi);
        lo = _mm_min_ps(v, lo);
    }
    if (count > 1) {
        const __m128 v = loadLast(count - 1);
        hi = _mm_max_ps(v, hi);
        lo = _mm_min_ps(v, lo);
    }
    alignas(16) float low[4], high[4];
    _mm_store_ps(low, lo);
    _mm_store_ps(high, hi);
    _minBound = {low[0], low[1], low[2]};
    _maxBound = {high[0], high[1], high[2]};
#else
    Morvex3DVector3 lo = positions[0], hi = positions[0];
    for (std::uint32_t i = 1; i < count; ++i) {
        widenMax(hi, positions[i]);
        widenMin(lo, positions[i]);
    }
    _minBound = lo;
    _maxBound = hi;
#endif
}

void Morvex3DObject::updateBounds(const Morvex3DVector3* point) noexcept {
    if (!point) return;
    widenMax(_maxBound, *point);
    widenMin(_minBound, *point);
}

void Morvex3DObject::center() noexcept {
    if (_vertexCount == 0) return;
    double lo[3] = {_vertices[0].x, _vertices[0].y, _vertices[0].z};
    double hi[3] = {lo[0], lo[1], lo[2]};
    for (std::uint32_t i = 0; i < _vertexCount; ++i) {
        const double c[3] = {_vertices[i].x, _vertices[i].y, _vertices[i].z};
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }
    const double dx = (hi[0] + lo[0]) * -0.5;
    const double dy = (hi[1] + lo[1]) * -0.5;
    const double dz = (hi[2] + lo[2]) * -0.5;
    for (std::uint32_t i = 0; i < _vertexCount; ++i) translateVector(_vertices[i], dx, dy, dz);
    calculateBounds();
}

void Morvex3DObject::normalize() noexcept {
    center();
    double largest = 0.0;
    for (std::uint32_t i = 0; i < _vertexCount; ++i) {
        const float c[3] = {_vertices[i].x, _vertices[i].y, _vertices[i].z};
        for (float coordinate : c) {
            const double magnitude = static_cast<double>(std::fabs(coordinate));
            if (magnitude > largest) largest = magnitude;
        }
    }
    if (largest != 0.0) {
        for (std::uint32_t i = 0; i < _vertexCount; ++i) {
            Morvex3DVector3& v = _vertices[i];
            v.x = static_cast<float>(static_cast<double>(v.x) / largest);
            v.y = static_cast<float>(static_cast<double>(v.y) / largest);
            v.z = static_cast<float>(static_cast<double>(v.z) / largest);
        }
    }
    calculateBounds();
}

void Morvex3DObject::scale(double factor) noexcept {
    for (std::uint32_t i = 0; i < _vertexCount; ++i) scaleVector(_vertices[i], factor, factor, factor);
    scaleVector(_maxBound, factor, factor, factor);
    scaleVector(_minBound, factor, factor, factor);
}

void Morvex3DObject::scaleOnX(double sx, double sy, double sz) noexcept {
    for (std::uint32_t i = 0; i < _vertexCount; ++i) scaleVector(_vertices[i], sx, sy, sz);
    for (std::uint32_t i = 0; i < _normalVertexCount; ++i) {
        scaleVector(_normalVertices[i], sx, sy, sz);
        morvex::normalizeInPlace(_normalVertices[i]);
    }
    scaleVector(_maxBound, sx, sy, sz);
    scaleVector(_minBound, sx, sy, sz);
}

void Morvex3DObject::translateX(double dx, double dy, double dz) noexcept {
    for (std::uint32_t i = 0; i < _vertexCount; ++i) translateVector(_vertices[i], dx, dy, dz);
    translateVector(_maxBound, dx, dy, dz);
    translateVector(_minBound, dx, dy, dz);
}

void Morvex3DObject::rotateX(double a, double b, double c) noexcept {
    const double ra = radians(a), rb = radians(b), rc = radians(c);
    const Rotation turn{static_cast<float>(std::cos(ra)), static_cast<float>(std::sin(ra)),
                        static_cast<float>(std::cos(rb)), static_cast<float>(std::sin(rb)),
                        static_cast<float>(std::cos(rc)), static_cast<float>(std::sin(rc))};
    for (std::uint32_t i = 0; i < _vertexCount; ++i) turn.apply(_vertices[i]);
    for (std::uint32_t i = 0; i < _normalVertexCount; ++i) turn.apply(_normalVertices[i]);
    calculateBounds();
}
