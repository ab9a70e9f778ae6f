// The FBX-path loader: the manager, the import, and the search for meshes.
#include "FBXLoader.h"

#include <mutex>
#include <new>

#include "../platform/Log.h"
#include "../platform/Ref.h"
#include "FBXNodeWalk.h"

using namespace morvex::fbx;

extern "C" {
KFbxSdkManager* SDKManager = nullptr;
}

namespace {

const char* const kOutOfMemory = "   * Not enough memory for the scene; giving up";

// Two loads that start at once create one manager between them.
std::mutex managerMutex;

bool haveManager() {
    // The lock is held through the check and the creation. Each load passes through here before
    // its unlocked reads of SDKManager, so those reads see the pointer set under the lock.
    const std::lock_guard<std::mutex> lock(managerMutex);
    if (!SDKManager) {
        SDKManager = KFbxSdkManager::CreateKFbxSdkManager();
        if (SDKManager) morvex::log("FBX SDK Manager initialized successfully.");
    }
    if (SDKManager) return true;
    morvex::log("MorvexCore:  Error initializing FBX SDK Manager");
    return false;
}

// Destroys what a load created, importer first, on every way out.
struct LoadObjects {
    KFbxImporter* importer = nullptr;
    KFbxScene* scene = nullptr;
    LoadObjects() = default;
    // A copy would hold the same two pointers, and both destructors would then destroy them.
    LoadObjects(const LoadObjects&) = delete;
    LoadObjects& operator=(const LoadObjects&) = delete;
    ~LoadObjects() {
        if (importer) importer->Destroy(false, false);
        if (scene) scene->Destroy(false, false);
    }
};

void keepMesh(MorvexMeshArray& meshes, KFbxMesh& mesh) {
    morvex::log("   * found a mesh!");
    const auto object = morvex::adopt(fbxMeshToObject(&mesh));
    // A mesh that could not be converted is left out and the walk goes on, so the array can hold
    // fewer meshes than the tree has mesh attributes.
    if (!object) return;
    object->calculateBounds();
    meshes.addObject(object.get());
}

// The node's own mesh attributes, in order; the count asked again before
// each attribute.
void keepMeshesOf(KFbxNode& node, MorvexMeshArray& meshes) {
    for (int i = 0; i < node.GetNodeAttributeCount(); ++i) {
        KFbxNodeAttribute* attribute = node.GetNodeAttributeByIndex(i);
        if (!attribute || attribute->GetAttributeType() != KFbxNodeAttribute::eMESH) continue;
        // The cast checks the object's real class, so an attribute that merely reports eMESH is
        // passed over.
        if (auto* mesh = dynamic_cast<KFbxMesh*>(attribute)) keepMesh(meshes, *mesh);
    }
}

}  // namespace

void searchForMeshes(KFbxNode* node, MorvexMeshArray* meshes, int depth) {
    if (!node || !meshes) return;
    // The first callback does nothing; the work sits in the second, which runs once a node's
    // subtree is done, and this gives the post-order.
    walkNodeTree(
        *node, depth, [](KFbxNode&, int) {}, [meshes](KFbxNode& done, int) { keepMeshesOf(done, *meshes); });
}

extern "C" MorvexMeshArray* loadFBXFile(const char* path) {
    if (!haveManager()) return nullptr;
    if (!path) return nullptr;
    morvex::log("FBX:  Loading %s...", path);
    try {
        // Declared inside the try block, so the importer and scene are destroyed before a handler
        // below runs, as well as on each return.
        LoadObjects objects;
        int format = -1;
        objects.importer = KFbxImporter::Create(SDKManager, "");
        KFbxIOPluginRegistry* registry = KFbxIOPluginRegistryAccessor::Get();
        // A file whose format is not detected is still tried with the binary FBX reader. Without a
        // registry, format stays -1 and is passed on as it is.
        if (registry && !registry->DetectFileFormat(path, format))
            format = KFbxIOPluginRegistryAccessor::Get()->FindReaderIDByDescription("FBX binary (*.fbx)");
        if (objects.importer) objects.importer->SetFileFormat(format);
        objects.scene = KFbxScene::Create(SDKManager, "");
        // The null tests must stay ahead of Initialize, which is called through the importer.
        if (!objects.importer || !objects.scene || !objects.importer->Initialize(path)) {
            morvex::log("MorvexCore:  Error loading %s", path);
            return nullptr;
        }
        if (!objects.importer->Import(*objects.scene, nullptr)) {
            morvex::log("Error Importing Scene: %s", objects.importer->GetLastErrorString());
            return nullptr;
        }
        KFbxNode* root = objects.scene->GetRootNode();
        morvex::log("Verbose Node Dump of FBX File");
        morvex::log("   * Scene Character Pose Count: %i", objects.scene->GetCharacterPoseCount());
        morvex::log("   * Scene Pose Count: %i", objects.scene->GetPoseCount());
        dumpNodes(root, 0);
        auto meshes = morvex::make<MorvexMeshArray>();
        morvex::log("Loading FBX Meshes");
        searchForMeshes(root, meshes.get(), 0);
        // Until detach hands the reference to the caller, meshes owns the array, so an exception
        // during the walk releases the meshes gathered so far.
        return meshes.detach();
    } catch (const std::bad_alloc&) {
        // Memory running out inside fbxMeshToObject is caught there and costs one mesh; what
        // arrives here ends the whole load.
        morvex::log(kOutOfMemory);
        return nullptr;
    }
}
