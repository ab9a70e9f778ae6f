// Fuzz target: the parent's side of the reader process. The input is a
// reply as the reader would send it (the wire form of a scene, from a
// process that a hostile file may have taken over); it is decoded into a
// fresh scene, and a scene that decodes goes through the FBX path's
// consumers (the dump, the mesh search and conversion). A decoded scene
// must write and read back to the same bytes, each mesh that comes out must
// keep its indices inside its pools, and nothing made on the manager may
// outlive the scene, decoded or not.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "reader/SceneWire.h"
#include "testsupport/FuzzScenes.h"

using namespace morvex::fbx;

namespace {

std::vector<unsigned char> wireOf(const KFbxScene& scene) {
    std::vector<unsigned char> bytes(wireSize(scene));
    writeScene(scene, bytes.data());
    return bytes;
}

// The first mesh attribute of the tree, pre-order.
KFbxMesh* firstMesh(KFbxNode& root) {
    std::vector<KFbxNode*> stack{&root};
    while (!stack.empty()) {
        KFbxNode* node = stack.back();
        stack.pop_back();
        for (int a = 0; a < node->GetNodeAttributeCount(); ++a)
            if (auto* mesh = dynamic_cast<KFbxMesh*>(node->GetNodeAttributeByIndex(a))) return mesh;
        for (int c = node->GetChildCount(); c > 0; --c) stack.push_back(node->GetChild(c - 1));
    }
    return nullptr;
}

void checkRewrite(KFbxSdkManager* manager, const KFbxScene& scene) {
    const std::vector<unsigned char> first = wireOf(scene);
    KFbxScene* again = KFbxScene::Create(manager, "");
    if (!again) return;
    std::string error;
    if (!readScene(first.data(), first.size(), *again, error) || wireOf(*again) != first) std::abort();
    again->Destroy(false, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    onSceneManager([&](KFbxSdkManager* manager) {
        KFbxScene* scene = KFbxScene::Create(manager, "");
        if (!scene) return;
        std::string error;
        if (readScene(data, size, *scene, error)) {
            if (!error.empty()) std::abort();
            checkRewrite(manager, *scene);
            dumpNodes(scene->GetRootNode(), 0);
            // One conversion straight, before the search changes the mesh.
            if (KFbxMesh* mesh = firstMesh(*scene->GetRootNode())) morvex::adopt(fbxMeshToObject(mesh));
            searchKeepingIndicesInPools(scene->GetRootNode(), 0);
        } else if (error.empty()) {
            std::abort();
        }
        scene->Destroy(false, false);
    });
    return 0;
}
