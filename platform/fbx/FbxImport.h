// Reading model files into the scene model (FbxScene.h): the manager every
// object is made on, the registry of readers chosen by a file's extension,
// the importer, and the geometry converter that triangulates meshes.
// Files are read by Assimp; nothing of Assimp appears in these headers.
#pragma once

#include <atomic>
#include <string>

#include "../Export.h"
#include "FbxScene.h"

namespace morvex::fbx {

class KFbxStreamOptions;

// The manager: every scene-layer object is created on one. It counts the
// objects made on it that are still alive, so that tests can see that a load
// leaves nothing behind.
class MORVEX_EXPORT KFbxSdkManager {
public:
    // A new manager, or null when none can be made.
    static KFbxSdkManager* CreateKFbxSdkManager();
    // Frees the manager once no object made on it is alive any more (at
    // once when none is, otherwise when the last one goes).
    void Destroy();

    int GetLiveObjectCount() const noexcept;

private:
    KFbxSdkManager() = default;
    ~KFbxSdkManager() = default;
    friend class KFbxPlug;
    void objectCreated() noexcept;
    void objectDestroyed() noexcept;
    std::atomic<int> liveObjects_{1};  // one for the manager itself until Destroy
    std::atomic<bool> destroyRequested_{false};
};

// The readers: one for each of the extensions fbx, dxf, 3ds, obj and dae,
// numbered from 0 in this order. The FBX reader is described as
// "FBX (*.fbx)".
class MORVEX_EXPORT KFbxIOPluginRegistry {
public:
    // Takes the text after the last full stop anywhere in fileName, lower-
    // cased, and looks for the reader of that extension: true with its number
    // in format; false, format unchanged, when there is none or the name holds
    // no full stop (or there is no name).
    bool DetectFileFormat(const char* fileName, int& format) const;
    // The number of the reader whose description equals the text without
    // regard to case, or -1.
    int FindReaderIDByDescription(const char* description) const;
};

class MORVEX_EXPORT KFbxIOPluginRegistryAccessor {
public:
    static KFbxIOPluginRegistry* Get() noexcept;
};

class MORVEX_EXPORT KFbxImporter : public KFbxPlug {
public:
    static KFbxImporter* Create(KFbxSdkManager* manager, const char* name);

    void SetFileFormat(int format) noexcept { format_ = format; }
    int GetFileFormat() const noexcept { return format_; }
    // True when a reader of the set format exists and the file opened with
    // it: a regular, readable file, opened without blocking (a FIFO, a
    // directory or a device is refused at once). False otherwise, and always
    // for format -1.
    virtual bool Initialize(const char* fileName);
    // Fills scene from the initialised file; false with an error text on
    // failure (an importer that was not initialised fails too).
    bool Import(KFbxScene& scene, KFbxStreamOptions* options = nullptr);
    // The text of the last error, owned by the importer; "" when none.
    const char* GetLastErrorString() const noexcept { return lastError_.c_str(); }

protected:
    KFbxImporter(KFbxSdkManager* manager, const char* name);
    ~KFbxImporter() override;

private:
    int format_ = -1;
    std::string lastError_;
    struct OpenFile;
    OpenFile* file_ = nullptr;
};

class MORVEX_EXPORT KFbxGeometryConverter : public KFbxPlug {
public:
    static KFbxGeometryConverter* Create(KFbxSdkManager* manager, const char* name);

    // A new mesh, not attached to any node, with the same control points and
    // layers as mesh and every polygon of n > 3 corners split into n - 2
    // triangles that cover it without overlap (concave polygons included),
    // corners in the polygon's order; polygons of three corners or fewer are
    // kept as they are. The caller destroys the copy; mesh is not changed.
    // Null for a null mesh or when memory runs out.
    KFbxMesh* TriangulateMesh(KFbxMesh* mesh);

protected:
    KFbxGeometryConverter(KFbxSdkManager* manager, const char* name);

private:
    KFbxSdkManager* manager_;  // the copies are made on it
};

}  // namespace morvex::fbx
