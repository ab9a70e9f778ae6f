// One mesh attribute of a scene into one triangle mesh.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "../mesh/MeshPools.h"
#include "../mesh/VectorMath.h"
#include "../platform/Log.h"
#include "../platform/Text.h"
#include "FBXLoader.h"
#include "FBXLogIdentity.h"

using namespace morvex::fbx;

namespace {

constexpr double kPi = 3.141592653589793;
const char* const kOutOfMemory = "   * Not enough memory for the mesh; skipped";

// One coordinate of the point (x, y, z, 1) * m, as the scene layer places
// points: the products and sums in double, left to right, rounded once.
inline float placed(const KFbxMatrix& m, int column, double x, double y, double z) {
    double sum = m.Get(0, column) * x;
    sum = sum + m.Get(1, column) * y;
    sum = sum + m.Get(2, column) * z;
    sum = sum + m.Get(3, column);
    return static_cast<float>(sum);
}

// Row r of m applied to the column vector (x, y, z, 1).
inline float rowTimes(const KFbxMatrix& m, int row, double x, double y, double z) {
    double sum = m.Get(row, 0) * x;
    sum = sum + m.Get(row, 1) * y;
    sum = sum + m.Get(row, 2) * z;
    sum = sum + m.Get(row, 3);
    return static_cast<float>(sum);
}

// Normals turn by the inverse transpose of the matrix's 3 x 3 block. Up to
// the factor 1 / det, which renormalising removes but for its sign, that is
// the block's cofactor matrix: its rows are the cross products of the
// block's rows.
class NormalTransform {
public:
    explicit NormalTransform(const KFbxMatrix& m) {
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r][c] = m.Get(r, c);
        for (int r = 0; r < 3; ++r) {
            const double* u = a[(r + 1) % 3];
            const double* v = a[(r + 2) % 3];
            b_[r][0] = u[1] * v[2] - u[2] * v[1];
            b_[r][1] = u[2] * v[0] - u[0] * v[2];
            b_[r][2] = u[0] * v[1] - u[1] * v[0];
        }
        const double det = a[0][0] * b_[0][0] + a[0][1] * b_[0][1] + a[0][2] * b_[0][2];
        usable_ = det != 0.0 && std::isfinite(det);
        for (auto& row : b_)
            for (double& e : row) {
                if (det < 0.0) e = -e;
                usable_ = usable_ && std::isfinite(e);
            }
    }

    // The normal n turned and of unit length; as read when the block is
    // singular or the result has no direction.
    Morvex3DVector3 apply(const KFbxVector4& n) const {
        const double x = n.GetAt(0), y = n.GetAt(1), z = n.GetAt(2);
        const Morvex3DVector3 asRead{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        if (!usable_) return asRead;
        double t[3];
        for (int c = 0; c < 3; ++c) {
            double sum = x * b_[0][c];
            sum = sum + y * b_[1][c];
            sum = sum + z * b_[2][c];
            t[c] = sum;
        }
        const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (!(length > 0.0) || !std::isfinite(length)) return asRead;
        return {static_cast<float>(t[0] / length), static_cast<float>(t[1] / length),
                static_cast<float>(t[2] / length)};
    }

private:
    double b_[3][3];
    bool usable_ = false;
};

// NormalTransform::apply, worked out again only when the normal differs in
// its bits from the last one: runs of control points share a normal (all of
// them, in files without normals), and the square root and divisions are
// most of a point's cost.
class TurnedNormals {
public:
    explicit TurnedNormals(const NormalTransform& transform) : transform_(transform) {}
    Morvex3DVector3 operator()(const KFbxVector4& n) {
        if (!known_ || std::memcmp(last_.mData, n.mData, sizeof last_.mData) != 0) {
            last_ = n;
            turned_ = transform_.apply(n);
            known_ = true;
        }
        return turned_;
    }

private:
    const NormalTransform& transform_;
    KFbxVector4 last_;
    Morvex3DVector3 turned_{};
    bool known_ = false;
};

enum class UVMode { None, ByControlPoint, ByPolygonVertex, Other };

UVMode uvModeOf(KFbxMesh& work) {
    const KFbxLayer* layer = work.GetLayer(0);
    const KFbxLayerElementUV* set = layer ? layer->GetUVs(KFbxLayerElement::eDIFFUSE_TEXTURES) : nullptr;
    if (!set) return UVMode::None;
    switch (set->GetMappingMode()) {
        case KFbxLayerElement::eBY_POLYGON_VERTEX:
            morvex::log("      * Mapping: By Polygon Vertex");
            return UVMode::ByPolygonVertex;
        case KFbxLayerElement::eBY_CONTROL_POINT:
            morvex::log("      * Mapping: By Control Point");
            return UVMode::ByControlPoint;
        default:
            morvex::log("      * Mapping: something weird?");
            return UVMode::Other;
    }
}

inline Morvex3DVector3 uvAt(const std::vector<KFbxVector2>& uvs, std::size_t index) {
    return {static_cast<float>(uvs[index].GetAt(0)), static_cast<float>(uvs[index].GetAt(1)), 0.0f};
}

// The triangulated copy of a mesh that is not all triangles; the mesh
// itself otherwise. Null when no copy could be made.
KFbxMesh* triangleMesh(KFbxMesh& mesh) {
    if (mesh.IsTriangleMesh()) {
        morvex::log("   * Triangular mesh (thank goodness)");
        return &mesh;
    }
    morvex::log("   * Not a triangluar mesh.  Converting to triangles");
    KFbxGeometryConverter* converter = KFbxGeometryConverter::Create(SDKManager, "");
    if (!converter) return nullptr;
    KFbxMesh* copy = converter->TriangulateMesh(&mesh);
    converter->Destroy(false, false);
    return copy;
}

// Steps through polygon vertices as the conversion numbers them, three
// corners to a polygon, and answers where each (polygon, corner) lies in the
// mesh's per-polygon-vertex arrays, -1 where the polygon has no such corner:
// the place that GetTextureUVIndex and GetPolygonVertexNormal look up, with
// the mesh asked once per polygon instead of once per corner.
//
// In a mesh of triangles alone (all of them, after triangulation) corner j
// lies at j, so the mesh is not asked at all.
class CornerCursor {
public:
    CornerCursor(const KFbxMesh& mesh, bool triangles)
        : mesh_(mesh), triangleCorners_(triangles ? 3 * static_cast<long long>(mesh.GetPolygonCount()) : -1) {}
    long long position() {
        if (triangleCorners_ >= 0) return step_ < triangleCorners_ ? step_ : -1;
        if (entered_ != polygon_) {
            entered_ = polygon_;
            start_ = mesh_.GetPolygonVertexIndex(polygon_);
            size_ = mesh_.GetPolygonSize(polygon_);
        }
        return corner_ < size_ ? static_cast<long long>(start_) + corner_ : -1;
    }
    void next() {
        ++step_;
        if (++corner_ < 3) return;
        corner_ = 0;
        ++polygon_;
    }

private:
    const KFbxMesh& mesh_;
    const long long triangleCorners_;  // -1 unless every polygon is a triangle
    long long step_ = 0;
    int polygon_ = 0, corner_ = 0, entered_ = -1, start_ = -1, size_ = -1;
};

// The array's entry at position, or null where it has none.
template <class T>
const T* entryAt(const std::vector<T>* array, long long position) {
    return array && position >= 0 && static_cast<unsigned long long>(position) < array->size() ? &(*array)[position]
                                                                                                : nullptr;
}

struct Placement {
    KFbxMatrix m;  // the identity without a node
    KFbxVector4 t, r;
};

Placement placementOf(KFbxNode* node) {
    Placement placement;
    if (!node) return placement;
    placement.m = KFbxMatrix(node->GetGlobalFromDefaultTake(KFbxNode::eSOURCE_SET));
    // The global matrix holds the node's own translation already, so t is
    // not added to the positions again.
    node->GetDefaultT(placement.t);
    node->GetDefaultR(placement.r);
    morvex::log("   * Rot Vec : %f %f %f %f", placement.r.GetAt(0), placement.r.GetAt(1),
                placement.r.GetAt(2), placement.r.GetAt(3));
    return placement;
}

// Everything of the conversion after triangulation; the copy (work, when it
// is not mesh) is destroyed by the caller.
Morvex3DObject* convert(KFbxMesh& mesh, KFbxMesh& work) {
    KFbxNode* node = mesh.GetNode();
    const Placement placement = placementOf(node);
    work.RemoveBadPolygons();
    const UVMode mode = uvModeOf(work);

    const KFbxVector4* controlPoints = work.GetControlPoints();
    const int* polygonVertices = work.GetPolygonVertices();
    const std::vector<KFbxVector2>* uv = work.GetTextureUV(KFbxLayerElement::eDIFFUSE_TEXTURES);
    const std::uint32_t n = controlPoints ? static_cast<std::uint32_t>(std::max(work.GetControlPointsCount(), 0)) : 0;
    const std::uint32_t v = polygonVertices ? static_cast<std::uint32_t>(std::max(work.GetPolygonVertexCount(), 0)) : 0;
    const std::uint32_t f = static_cast<std::uint32_t>(std::max(work.GetPolygonCount(), 0));
    const std::size_t uvCount = uv ? uv->size() : 0;

    std::optional<std::string> name;
    if (node) name = morvex::textFromLegacyBytes(node->GetName());
    morvex::MeshPools pools;
    pools.vertexCount = n;
    // Without control points no corner has a position: no triangles.
    pools.faceCount = n ? f : 0;
    pools.normalVertexCount = n;
    std::size_t texturePool = 1;
    if (mode == UVMode::ByControlPoint) texturePool = n;
    if (mode == UVMode::ByPolygonVertex) texturePool = v;
    if (uv && (mode == UVMode::ByControlPoint || mode == UVMode::ByPolygonVertex))
        pools.textureVertexCount = static_cast<std::uint32_t>(texturePool);

    // Every index array holds at least 3 entries per triangle, even when
    // polygons of fewer corners leave fewer polygon vertices.
    const std::size_t corners = std::max<std::size_t>(v, 3 * std::size_t{f});
    // Each entry is written once below, a 0 where there is nothing to put:
    // a pool cleared first and then overwritten costs a second pass over
    // megabytes. Only UVs and their indices are left to the clearing when
    // there are none to lay out.
    const bool uvsPerPoint = mode == UVMode::ByControlPoint && uv;
    const bool uvsPerCorner = mode == UVMode::ByPolygonVertex && uv;
    const auto uvFill = uvsPerPoint || uvsPerCorner ? morvex::BufferFill::Uninitialised : morvex::BufferFill::Zero;
    if (!morvex::allocatePool(pools.vertices, n) || !morvex::allocatePool(pools.normalVertices, n) ||
        !morvex::allocatePool(pools.textureVertices, texturePool, uvFill) ||
        !morvex::allocatePool(pools.faces, corners) || !morvex::allocatePool(pools.normals, corners) ||
        !morvex::allocatePool(pools.textures, corners, uvFill)) {
        morvex::log(kOutOfMemory);
        return nullptr;
    }
    Morvex3DVector3* const positions = pools.vertices.get();
    Morvex3DVector3* const normalPool = pools.normalVertices.get();
    Morvex3DVector3* const texturePoolBuffer = pools.textureVertices.get();
    std::uint32_t* const faces = pools.faces.get();
    std::uint32_t* const normals = pools.normals.get();
    std::uint32_t* const textures = pools.textures.get();

    if (std::size_t{v} != 3 * std::size_t{f})
        morvex::log("   * **** Poly vertex count != 3 * poly count!  Really Bad! ****");

    morvex::log("      * Importing ControlPoint data...");
    const NormalTransform normalTransform(placement.m);
    // Control point i takes the normal of polygon vertex i (as
    // GetPolygonVertexNormal reads it); where there is none, the last one read.
    const KFbxLayer* layer = work.GetLayer(0);
    const KFbxLayerElementNormal* normalSet = layer ? layer->GetNormals() : nullptr;
    const std::vector<KFbxVector4>* normalArray = normalSet ? &normalSet->GetDirectArray() : nullptr;
    const bool triangles = work.GetUniformPolygonSize() == 3;
    CornerCursor cursor(work, triangles);
    TurnedNormals turned(normalTransform);
    KFbxVector4 normal;
    for (std::uint32_t i = 0; i < n; ++i, cursor.next()) {
        // The control point's doubles, each rounded to float and widened again.
        const KFbxVector4& point = controlPoints[i];
        const double x = morvex::widened(static_cast<float>(point.GetAt(0)));
        const double y = morvex::widened(static_cast<float>(point.GetAt(1)));
        const double z = morvex::widened(static_cast<float>(point.GetAt(2)));
        positions[i] = {placed(placement.m, 0, x, y, z), placed(placement.m, 1, x, y, z),
                        placed(placement.m, 2, x, y, z)};
        if (const KFbxVector4* read = entryAt(normalArray, cursor.position())) normal = *read;
        normalPool[i] = turned(normal);
        // Per control point, entry i of the pool is control point i's UV.
        if (uvsPerPoint) {
            if (i < uvCount) {
                texturePoolBuffer[i] = uvAt(*uv, i);
            } else {
                texturePoolBuffer[i] = {};
                morvex::log("Texture Index out of bounds.  Really Bad.");
            }
        }
    }

    morvex::log("      * Importing Polygon Vertex Data...");
    // A corner's UV index as GetTextureUVIndex answers it: only indexed sets
    // mapped by polygon vertex have one.
    const KFbxLayerElementUV* uvSet = layer ? layer->GetUVs(KFbxLayerElement::eDIFFUSE_TEXTURES) : nullptr;
    const std::vector<int>* uvIndices =
        uvSet && uvSet->GetMappingMode() == KFbxLayerElement::eBY_POLYGON_VERTEX &&
                uvSet->GetReferenceMode() == KFbxLayerElement::eINDEX_TO_DIRECT
            ? &uvSet->GetIndexArray()
            : nullptr;
    CornerCursor corner(work, triangles);
    for (std::uint32_t j = 0; j < v; ++j, corner.next()) {
        const int q = polygonVertices[j];
        const bool inPool = q >= 0 && static_cast<std::uint32_t>(q) < n;
        if (uvsPerCorner) {
            const int* index = entryAt(uvIndices, corner.position());
            const int k = index ? *index : -1;
            if (k >= 0 && static_cast<std::size_t>(k) < uvCount) {
                texturePoolBuffer[j] = uvAt(*uv, static_cast<std::size_t>(k));
            } else {
                texturePoolBuffer[j] = {};
                morvex::log("Texture Index out of bounds.  Really Bad.");
            }
            textures[j] = j;
        } else if (uvsPerPoint) {
            textures[j] = inPool ? static_cast<std::uint32_t>(q) : 0;
        }
        if (inPool) {
            faces[j] = normals[j] = static_cast<std::uint32_t>(q);
        } else {
            faces[j] = normals[j] = 0;
            morvex::log("mesh index %i out of bounds... setting to 0", j);
        }
    }
    // The entries beyond the polygon vertices, for polygons of fewer than
    // three corners.
    const std::size_t tail = (corners - v) * sizeof(std::uint32_t);
    if (tail) {
        std::memset(faces + v, 0, tail);
        std::memset(normals + v, 0, tail);
        if (uvFill == morvex::BufferFill::Uninitialised) std::memset(textures + v, 0, tail);
    }
    return morvex::meshFromPools(pools, std::move(name)).detach();
}

}  // namespace

Morvex3DObject* fbxMeshToObject(KFbxMesh* mesh) {
    if (!mesh) {
        morvex::log("No mesh found!!  This is bad!  Giving up before someone gets hurt.");
        return nullptr;
    }
    morvex::log("   * -- Pre-Triangluation specs for mesh %x --", logIdentity(mesh));
    morvex::log("   * Mesh Control Points: %i", mesh->GetControlPointsCount());
    morvex::log("   * Mesh Polygon Vertices: %i", mesh->GetPolygonVertexCount());
    morvex::log("   * Mesh Polygons: %i", mesh->GetPolygonCount());
    morvex::log("   * Mesh UV Layer Count: %i", mesh->GetUVLayerCount());
    morvex::log("   * Mesh UV Count: %i", mesh->GetTextureUVCount(KFbxLayerElement::eDIFFUSE_TEXTURES));

    KFbxMesh* work = nullptr;
    Morvex3DObject* object = nullptr;
    try {
        work = triangleMesh(*mesh);
        if (!work) {
            morvex::log(kOutOfMemory);
            return nullptr;
        }
        object = convert(*mesh, *work);
    } catch (const std::bad_alloc&) {
        morvex::log(kOutOfMemory);
    }
    if (work && work != mesh) {
        morvex::log("Freeing triangulated mesh");
        work->Destroy(false, false);
    }
    return object;
}

void vectorRotate(Morvex3DVector3& v, double rx, double ry, double rz) {
    const double a = kPi * rx / 180.0, b = kPi * ry / 180.0, c = kPi * rz / 180.0;
    const double x = v.x, y = v.y, z = v.z;
    // The steps' results pass through volatile floats: GCC 12's SLP
    // vectorizer otherwise computes them without their rounding to float.
    const volatile float z1 = static_cast<float>(z * std::cos(a) + y * std::sin(a));
    const volatile float y1 = static_cast<float>(y * std::cos(a) - z * std::sin(a));
    v.z = static_cast<float>(z1 * std::cos(b) + x * std::sin(b));
    const volatile float x1 = static_cast<float>(x * std::cos(b) - z1 * std::sin(b));
    v.y = static_cast<float>(y1 * std::cos(c) + x1 * std::sin(c));
    v.x = static_cast<float>(x1 * std::cos(c) - y1 * std::sin(c));
}

void matrixVector(KFbxMatrix* m, Morvex3DVector3* v) {
    if (!m || !v) return;
    const double x = v->x, y = v->y, z = v->z;
    const float rx = rowTimes(*m, 0, x, y, z), ry = rowTimes(*m, 1, x, y, z), rz = rowTimes(*m, 2, x, y, z);
    *v = {rx, ry, rz};
}
