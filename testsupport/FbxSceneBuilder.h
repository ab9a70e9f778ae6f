// Scenes of the FBX path built by hand, for tests and fuzz targets: owning
// pointers that destroy scene objects, and meshes from plain lists.
#pragma once

#include <memory>
#include <vector>

#include <MorvexCore/platform/fbx/FbxImport.h>
#include <MorvexCore/platform/fbx/FbxScene.h>

struct DestroyFbxObject {
    void operator()(morvex::fbx::KFbxPlug* object) const noexcept {
        if (object) object->Destroy(false, false);
    }
};

// Holds a scene object that nothing else owns (a scene, a mesh or node not
// yet added to a node, a triangulated copy) and destroys it.
template <class T>
using FbxOwned = std::unique_ptr<T, DestroyFbxObject>;

struct FbxPoint {
    double x, y, z;
};

using FbxPolygons = std::vector<std::vector<int>>;

// A mesh with these control points and polygons (lists of control-point
// indices, any ints), without layers.
inline morvex::fbx::KFbxMesh* buildFbxMesh(morvex::fbx::KFbxSdkManager* manager, const char* name,
                                           const std::vector<FbxPoint>& points,
                                           const FbxPolygons& polygons) {
    using namespace morvex::fbx;
    KFbxMesh* mesh = KFbxMesh::Create(manager, name);
    if (!mesh) return nullptr;
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        mesh->SetControlPointAt(KFbxVector4(points[i].x, points[i].y, points[i].z), static_cast<int>(i));
    for (const auto& polygon : polygons) {
        mesh->BeginPolygon();
        for (const int corner : polygon) mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    return mesh;
}

// The corners of a triangulated mesh, polygon after polygon.
inline std::vector<int> polygonCorners(morvex::fbx::KFbxMesh& mesh) {
    const int* vertices = mesh.GetPolygonVertices();
    return vertices ? std::vector<int>(vertices, vertices + mesh.GetPolygonVertexCount()) : std::vector<int>();
}
