// What the fuzz targets over scenes share: the loader's manager with the
// log silenced, a check that nothing made on it outlives the input, and the
// mesh search with its pool check.
#pragma once

#include <cstddef>
#include <cstdlib>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"
#include "testsupport/MeshChecks.h"

// Runs body(manager) on the FBX path's manager (made by the first call) with
// the log silenced, and aborts when body leaves an object of it alive.
template <class Body>
void onSceneManager(Body body) {
    LogSilencer quiet;
    if (!SDKManager) loadFBXFile(nullptr);
    morvex::fbx::KFbxSdkManager* manager = SDKManager;
    if (!manager) return;
    const int liveBefore = manager->GetLiveObjectCount();
    body(manager);
    if (manager->GetLiveObjectCount() != liveBefore) std::abort();
}

// searchForMeshes over root; aborts when a mesh names an entry outside its
// pools. Answers how many meshes it found.
inline std::size_t searchKeepingIndicesInPools(morvex::fbx::KFbxNode* root, int depth) {
    auto meshes = morvex::make<MorvexMeshArray>();
    searchForMeshes(root, meshes.get(), depth);
    for (const Morvex3DObject* mesh : *meshes)
        if (firstIndexOutsidePool(*mesh)) std::abort();
    return meshes->count();
}
