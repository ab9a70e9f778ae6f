// Fuzz target: the FBX path's node-tree dump, mesh search and mesh
// conversion, and the geometry converter, on scenes built from the input
// through the scene classes (testsupport/FbxSceneBytes.h), so that every
// value a file's importer could hand over, and many it never does, reach
// them. Each mesh that comes out must keep its indices inside its pools,
// each triangulated copy must be all triangles, and nothing made on the
// manager may outlive the scene.
#include <cstdint>
#include <cstdlib>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FbxSceneBytes.h"
#include "testsupport/FuzzScenes.h"

using namespace morvex::fbx;

namespace {

// Triangles a polygon of n corners becomes: n - 2, or the polygon itself.
int trianglesOf(int corners) { return corners > 3 ? corners - 2 : 1; }

void checkTriangulation(KFbxGeometryConverter& converter, KFbxMesh& mesh) {
    KFbxMesh* copy = converter.TriangulateMesh(&mesh);
    if (!copy) return;  // out of memory
    int expected = 0;
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) expected += trianglesOf(mesh.GetPolygonSize(p));
    if (copy->GetPolygonCount() != expected || copy->GetControlPointsCount() != mesh.GetControlPointsCount())
        std::abort();
    for (int p = 0; p < copy->GetPolygonCount(); ++p)
        if (copy->GetPolygonSize(p) > 3) std::abort();
    copy->Destroy(false, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    onSceneManager([&](KFbxSdkManager* manager) {
        Bytes in(data, size);
        const int depth = in.next<std::uint8_t>() % 4;
        fbxbytes::DecodedScene scene = fbxbytes::decodeScene(in, manager);
        if (!scene.root) return;

        // The converter on the scene's meshes as they are, before the search
        // changes any (RemoveBadPolygons on all-triangle meshes).
        if (KFbxGeometryConverter* converter = KFbxGeometryConverter::Create(manager, "")) {
            for (KFbxMesh* mesh : scene.meshes) checkTriangulation(*converter, *mesh);
            converter->Destroy(false, false);
        }
        dumpNodes(scene.root, depth);
        if (searchKeepingIndicesInPools(scene.root, depth) != scene.meshes.size()) std::abort();
        if (!scene.meshes.empty()) {
            // One conversion straight, without the search.
            morvex::adopt(fbxMeshToObject(scene.meshes.front()));
        }
        scene.root->Destroy(false, false);
    });
    return 0;
}
