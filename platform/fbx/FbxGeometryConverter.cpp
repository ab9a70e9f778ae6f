// The geometry converter: triangulated copies of meshes, with their layers
// laid out again for the new corners.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "../FreshPages.h"
#include "FbxImport.h"
#include "PolygonTriangulation.h"

namespace morvex::fbx {

namespace {

// Where every corner and every polygon of the copy comes from: a polygon-
// vertex position and a polygon number of the source mesh.
struct Origins {
    std::vector<int> corners;
    std::vector<int> polygons;
};

// The entries of source in the order that from names them; names that
// source does not hold get missing. An empty array stays empty.
template <class T>
std::vector<T> laidOut(const std::vector<T>& source, const std::vector<int>& from, const T& missing) {
    std::vector<T> result;
    if (source.empty()) return result;
    assignGenerated(result, from.size(), [&](std::size_t i) {
        const int f = from[i];
        return f >= 0 && static_cast<std::size_t>(f) < source.size() ? source[f] : missing;
    });
    return result;
}

// A plain copy of the whole array, its pages faulted in at once.
template <class T>
void copyWhole(const std::vector<T>& from, std::vector<T>& to) {
    assignWithPages(to, from.data(), from.size());
}

// The origins that an array of this mapping follows; null for arrays that
// do not follow corners or polygons (per control point, per edge, all
// same), which the copy keeps as they are.
const std::vector<int>* originsFor(KFbxLayerElement::EMappingMode mode, const Origins& origins) {
    switch (mode) {
        case KFbxLayerElement::eBY_POLYGON_VERTEX: return &origins.corners;
        case KFbxLayerElement::eBY_POLYGON: return &origins.polygons;
        default: return nullptr;
    }
}

void copyUVs(const KFbxLayerElementUV& from, KFbxLayerElementUV& to, const Origins& origins) {
    to.SetMappingMode(from.GetMappingMode());
    to.SetReferenceMode(from.GetReferenceMode());
    const std::vector<int>* order = originsFor(from.GetMappingMode(), origins);
    if (!order) {
        copyWhole(from.GetDirectArray(), to.GetDirectArray());
        copyWhole(from.GetIndexArray(), to.GetIndexArray());
        return;
    }
    // Indexed sets follow the corners through their index array; direct
    // sets through their UVs.
    to.GetIndexArray() = laidOut(from.GetIndexArray(), *order, -1);
    if (from.GetReferenceMode() == KFbxLayerElement::eDIRECT)
        to.GetDirectArray() = laidOut(from.GetDirectArray(), *order, KFbxVector2());
    else
        copyWhole(from.GetDirectArray(), to.GetDirectArray());
}

void copyNormals(const KFbxLayerElementNormal& from, KFbxLayerElementNormal& to,
                 const Origins& origins) {
    to.SetMappingMode(from.GetMappingMode());
    to.SetReferenceMode(from.GetReferenceMode());
    const std::vector<int>* order = originsFor(from.GetMappingMode(), origins);
    if (order)
        to.GetDirectArray() = laidOut(from.GetDirectArray(), *order, KFbxVector4());
    else
        copyWhole(from.GetDirectArray(), to.GetDirectArray());
}

void copyLayers(const KFbxMesh& mesh, KFbxMesh& copy, const Origins& origins) {
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KFbxLayer* from = mesh.GetLayer(l);
        const int index = copy.CreateLayer();
        KFbxLayer* to = copy.GetLayer(index);
        if (!to) throw std::bad_alloc();
        if (!from) continue;
        if (const KFbxLayerElementUV* uvs = from->GetDiffuseUV()) copyUVs(*uvs, *to->CreateDiffuseUV(), origins);
        if (const KFbxLayerElementNormal* normals = from->GetNormals())
            copyNormals(*normals, *to->CreateNormals(), origins);
    }
}

// True when a layer holds an array mapped per polygon, which follows the
// polygons' origins.
bool followsPolygons(const KFbxMesh& mesh) {
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KFbxLayer* layer = mesh.GetLayer(l);
        if (!layer) continue;
        const KFbxLayerElementUV* uvs = layer->GetDiffuseUV();
        const KFbxLayerElementNormal* normals = layer->GetNormals();
        if ((uvs && uvs->GetMappingMode() == KFbxLayerElement::eBY_POLYGON) ||
            (normals && normals->GetMappingMode() == KFbxLayerElement::eBY_POLYGON))
            return true;
    }
    return false;
}

// The copy's polygons as they are worked out: each one's size (3 at most)
// and, through the origins, its corners; added to the copy in one go. The
// polygons' origins are kept only where an array follows them.
class CopyPolygons {
public:
    explicit CopyPolygons(bool keepPolygonOrigins) : keepPolygonOrigins_(keepPolygonOrigins) {}

    void reserve(std::size_t polygons, std::size_t corners) {
        reserveWithPages(sizes_, polygons);
        if (keepPolygonOrigins_) reserveWithPages(origins_.polygons, polygons);
        reserveWithPages(origins_.corners, corners);
    }

    void add(int polygon, int first, const int* corners, std::size_t count) {
        if (count == 0) return;  // the mesh holds no polygon without corners
        for (std::size_t k = 0; k < count; ++k) origins_.corners.push_back(first + corners[k]);
        sizes_.push_back(static_cast<unsigned char>(count));
        if (keepPolygonOrigins_) origins_.polygons.push_back(polygon);
    }

    void addTo(KFbxMesh& copy, const int* vertices) const {
        const std::size_t most = std::numeric_limits<int>::max();
        if (sizes_.size() > most || origins_.corners.size() > most) throw std::bad_alloc();
        const auto sizeAt = [this](int p) { return static_cast<int>(sizes_[p]); };
        const auto cornerAt = [this, vertices](int i) { return vertices[origins_.corners[i]]; };
        if (!copy.AddPolygons(static_cast<int>(sizes_.size()), static_cast<int>(origins_.corners.size()), sizeAt,
                              cornerAt))
            throw std::bad_alloc();
    }

    const Origins& origins() const { return origins_; }

private:
    const bool keepPolygonOrigins_;
    std::vector<unsigned char> sizes_;
    Origins origins_;
};

void fillCopy(KFbxMesh& mesh, KFbxMesh& copy) {
    const int points = std::max(mesh.GetControlPointsCount(), 0);
    const KFbxVector4* controlPoints = mesh.GetControlPoints();
    copy.SetControlPoints(controlPoints, controlPoints ? points : 0);
    if (controlPoints && copy.GetControlPointsCount() != points) throw std::bad_alloc();
    copy.SetShapeCount(mesh.GetShapeCount());

    const int* vertices = mesh.GetPolygonVertices();
    const int vertexCount = vertices ? mesh.GetPolygonVertexCount() : 0;
    const int polygons = mesh.GetPolygonCount();
    // The corners of polygon p, 0 when the mesh does not hold them all.
    const auto sizeOf = [&mesh, vertexCount](int p) {
        const int first = mesh.GetPolygonVertexIndex(p);
        const int size = mesh.GetPolygonSize(p);
        return first < 0 || size < 0 || size > vertexCount - first ? 0 : size;
    };
    // Room for the whole copy at once: a polygon of n > 3 corners becomes
    // n - 2 triangles (the sizes add up to at most the mesh's corners).
    std::size_t copyPolygons = 0, copyCorners = 0;
    for (int p = 0; p < polygons; ++p) {
        const std::size_t size = static_cast<std::size_t>(sizeOf(p));
        copyPolygons += size == 0 ? 0 : size <= 3 ? 1 : size - 2;
        copyCorners += size <= 3 ? size : 3 * (size - 2);
    }
    CopyPolygons added(followsPolygons(mesh));
    added.reserve(copyPolygons, copyCorners);
    static const int kInOrder[3] = {0, 1, 2};
    std::vector<int> triangles;
    std::vector<PolygonPoint> outline;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int p = 0; p < polygons; ++p) {
        const int first = mesh.GetPolygonVertexIndex(p);
        const int size = sizeOf(p);
        if (size <= 3) {
            added.add(p, first, kInOrder, static_cast<std::size_t>(size));
            continue;
        }
        // Corners that name no control point have no position; the polygon
        // then has no plane and becomes a fan.
        outline.clear();
        reserveWithPages(outline, static_cast<std::size_t>(size));
        for (int k = 0; k < size; ++k) {
            const int point = vertices[first + k];
            if (point >= 0 && point < points && controlPoints) {
                const KFbxVector4& v = controlPoints[point];
                outline.push_back({v.GetAt(0), v.GetAt(1), v.GetAt(2)});
            } else {
                outline.push_back({nan, nan, nan});
            }
        }
        triangles.clear();
        reserveWithPages(triangles, 3 * static_cast<std::size_t>(size - 2));
        triangulatePolygon(outline, triangles);
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) added.add(p, first, &triangles[t], 3);
    }
    added.addTo(copy, vertices);
    copyLayers(mesh, copy, added.origins());
}

}  // namespace

KFbxGeometryConverter::KFbxGeometryConverter(KFbxSdkManager* manager, const char* name)
    : KFbxPlug(manager, name), manager_(manager) {}

KFbxGeometryConverter* KFbxGeometryConverter::Create(KFbxSdkManager* manager, const char* name) {
    try {
        return new KFbxGeometryConverter(manager, name ? name : "");
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KFbxMesh* KFbxGeometryConverter::TriangulateMesh(KFbxMesh* mesh) {
    if (!mesh) return nullptr;
    KFbxMesh* copy = KFbxMesh::Create(manager_, mesh->GetName());
    if (!copy) return nullptr;
    try {
        fillCopy(*mesh, *copy);
    } catch (const std::bad_alloc&) {
        copy->Destroy(false, false);
        return nullptr;
    }
    return copy;
}

}  // namespace morvex::fbx
