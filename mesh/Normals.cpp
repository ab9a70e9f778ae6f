// Face normals, smoothing and blending of a mesh's normals. All coordinate
// arithmetic is single precision; only the normalisation works in double.
#include <algorithm>
#include <cstdlib>

#include "../platform/CBuffer.h"
#include "Morvex3DObject.h"
#include "UnitVectors.h"
#include "VectorMath.h"

namespace {

// The normal index array holds 32-bit corner numbers: beyond this many
// triangles 3 x faceCount wraps, and a pool or a slot number sized by it
// would be too small for the triangles that are written.
constexpr std::uint32_t kMaxFacesWithCornerNumbers = 0xFFFFFFFFu / 3;

// (p1 - p0) x (p2 - p0), not yet normalised, of the triangle whose three
// corners start at corner. A corner naming a position the pool does not hold
// makes the triangle degenerate: its normal is that of the zero vector.
inline Morvex3DVector3 faceCross(const Morvex3DVector3* positions, std::uint32_t positionCount,
                                 const std::uint32_t* corner) {
    if (corner[0] < positionCount && corner[1] < positionCount && corner[2] < positionCount)
        return morvex::crossProductOf(positions[corner[2]], positions[corner[1]], positions[corner[0]]);
    return {0.0f, 0.0f, 0.0f};
}

// The normalised face normal.
Morvex3DVector3 faceNormal(const Morvex3DVector3* positions, std::uint32_t positionCount,
                           const std::uint32_t* corner) {
    Morvex3DVector3 n = faceCross(positions, positionCount, corner);
    morvex::normalizeInPlace(n);
    return n;
}

// Triangles whose face normals are scaled to unit length together, four at a
// time in vector registers (a multiple of four).
constexpr std::uint32_t kNormalBatch = 64;

}  // namespace

void Morvex3DObject::calculateNormals() {
    if (_faceCount > kMaxFacesWithCornerNumbers) return;
    const std::uint32_t corners = 3 * _faceCount;
    if (_normalVertexCount < corners) {
        // The new pool is allocated before the old one goes, so that a failed
        // allocation leaves the mesh with its pool and count as they were.
        auto pool = morvex::allocateBuffer<Morvex3DVector3>(corners);
        if (!pool) return;
        std::free(_normalVertices);
        _normalVertices = pool.release();
        setNormalVertexCount(corners);
    }
    const morvex::UnitVectors unitVectors = morvex::unitVectorsKernel();
    alignas(16) float x[kNormalBatch], y[kNormalBatch], z[kNormalBatch];
    Morvex3DVector3 unit[kNormalBatch];
    for (std::uint32_t first = 0; first < _faceCount; first += kNormalBatch) {
        const std::uint32_t count = std::min(kNormalBatch, _faceCount - first);
        for (std::uint32_t k = 0; k < count; ++k) {
            const Morvex3DVector3 n = faceCross(_vertices, _vertexCount, _faces + 3 * (first + k));
            x[k] = n.x;
            y[k] = n.y;
            z[k] = n.z;
        }
        const std::uint32_t lanes = (count + 3) / 4 * 4;
        for (std::uint32_t k = count; k < lanes; ++k) x[k] = y[k] = z[k] = 1.0f;  // not stored
        unitVectors(x, y, z, lanes, unit);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t slot = 3 * (first + k);
            _normalVertices[slot] = unit[k];
            _normalVertices[slot + 1] = unit[k];
            _normalVertices[slot + 2] = unit[k];
            _normals[slot] = slot;
            _normals[slot + 1] = slot;
            _normals[slot + 2] = slot;
        }
    }
}

void Morvex3DObject::smoothNormals() {
    if (_faceCount > kMaxFacesWithCornerNumbers) return;
    const std::uint32_t corners = 3 * _faceCount;
    if (_normalVertexCount < corners) return;

    // Each vertex's corners, in ascending order, grouped by vertex in
    // ascending order (a counting sort): the same visiting order as scanning
    // every corner once per vertex, so an earlier vertex's write is seen by
    // the later vertices whose corners still name its slot, as it must be.
    std::uint32_t vertexSpan = 0;  // one past the highest vertex with a corner
    std::uint32_t inRange = 0;
    for (std::uint32_t c = 0; c < corners; ++c) {
        const std::uint32_t v = _faces[c];
        if (v >= _vertexCount) continue;
        vertexSpan = std::max(vertexSpan, v + 1);
        ++inRange;
    }
    if (inRange == 0) return;
    auto ends = morvex::allocateBuffer<std::uint32_t>(std::size_t{vertexSpan} + 1);
    auto order = morvex::allocateBuffer<std::uint32_t>(inRange);
    if (!ends || !order) return;  // no room to group the corners: the mesh stays as it is
    std::fill(ends.get(), ends.get() + vertexSpan + 1, 0u);
    for (std::uint32_t c = 0; c < corners; ++c)
        if (_faces[c] < _vertexCount) ++ends[_faces[c] + 1];
    for (std::size_t v = 1; v <= vertexSpan; ++v) ends[v] += ends[v - 1];
    // ends[v] is where vertex v's corners begin; placing them moves it to
    // where they end, which is where vertex v + 1's begin.
    for (std::uint32_t c = 0; c < corners; ++c)
        if (_faces[c] < _vertexCount) order[ends[_faces[c]]++] = c;

    std::uint32_t begin = 0;
    for (std::size_t v = 0; v < vertexSpan; ++v) {
        const std::uint32_t end = ends[v];
        if (begin == end) continue;
        const std::uint32_t first = order[begin];
        Morvex3DVector3 sum{0.0f, 0.0f, 0.0f};
        for (std::uint32_t k = begin; k < end; ++k) {
            const std::uint32_t corner = order[k];
            const std::uint32_t slot = _normals[corner];
            if (slot < _normalVertexCount) {
                sum.x = sum.x + _normalVertices[slot].x;
                sum.y = sum.y + _normalVertices[slot].y;
                sum.z = sum.z + _normalVertices[slot].z;
            }
            _normals[corner] = first;
        }
        if (end - begin >= 2) {
            morvex::normalizeInPlace(sum);
            _normalVertices[first] = sum;
        }
        begin = end;
    }
}

void Morvex3DObject::smoothNormalsCloserThan(double angle) {
    // No angle between normals is measured: only a full half turn smooths.
    if (angle >= 180.0) smoothNormals();
}

void Morvex3DObject::calcNormalsAndBlend(float amount) {
    if (_normalVertexCount < _faceCount) return;
    const std::size_t corners = 3 * std::size_t{_faceCount};
    for (std::size_t first = 0; first < corners; first += 3) {
        const std::uint32_t* corner = _faces + first;
        const Morvex3DVector3 n = faceNormal(_vertices, _vertexCount, corner);
        for (int k = 0; k < 3; ++k) {
            // The pool is read per vertex here, whatever the normal indices say.
            const std::uint32_t v = corner[k];
            if (v >= _normalVertexCount) continue;
            Morvex3DVector3& q = _normalVertices[v];
            q.x = q.x + (n.x - q.x) * amount;
            q.y = q.y + (n.y - q.y) * amount;
            q.z = q.z + (n.z - q.z) * amount;
            morvex::normalizeInPlace(q);
        }
    }
}
