/*
 * Chooses a reader by file extension, opens the file and fills a scene from it. A reader's number
 * is its index in one table, which detection, lookup by description and the importer share. The
 * importer needs SetFileFormat, then Initialize, then Import. Initialize keeps the open file with
 * its size, path and format, and Import uses them up, so a second Import needs a new Initialize.
 */
#include "FbxImport.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "../Log.h"
#include "../../reader/SceneReaderClient.h"

namespace morvex::fbx {

namespace {

struct Reader {
    const char* extension;
    const char* description;
};

// Numbered in this order.
constexpr Reader kReaders[] = {
    {"fbx", "FBX (*.fbx)"},
    {"dxf", "AutoCAD DXF (*.dxf)"},
    {"3ds", "3D Studio 3DS (*.3ds)"},
    {"obj", "Alias OBJ (*.obj)"},
    {"dae", "Collada DAE (*.dae)"},
};
constexpr int kReaderCount = static_cast<int>(sizeof(kReaders) / sizeof(kReaders[0]));

bool equalIgnoringCase(const char* a, const char* b) noexcept {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // Equal only when both texts end together: "fb" against "fbx" stops at the terminator and
    // gives false.
    return *a == *b;
}

}  // namespace

bool KFbxIOPluginRegistry::DetectFileFormat(const char* fileName, int& format) const {
    if (!fileName) return false;
    const char* stop = std::strrchr(fileName, '.');
    if (!stop) return false;
    // The whole text after the last full stop, folder separators included:
    // "dir.fbx/model" has the extension "fbx/model", which no reader serves.
    for (int id = 0; id < kReaderCount; ++id) {
        // A name ending in a full stop gives an empty extension here, which matches no entry.
        if (equalIgnoringCase(stop + 1, kReaders[id].extension)) {
            format = id;
            return true;
        }
    }
    return false;
}

int KFbxIOPluginRegistry::FindReaderIDByDescription(const char* description) const {
    if (!description) return -1;
    for (int id = 0; id < kReaderCount; ++id)
        if (equalIgnoringCase(description, kReaders[id].description)) return id;
    return -1;
}

KFbxIOPluginRegistry* KFbxIOPluginRegistryAccessor::Get() noexcept {
    static KFbxIOPluginRegistry registry;
    return &registry;
}

// --- importer -------------------------------------------------------------------

// The file, opened for the scene reader, and its size at opening.
struct KFbxImporter::OpenFile {
    OwnedFd file;
    std::size_t size;
    std::string path;
    // Import takes the reader from here, so a SetFileFormat after Initialize does not affect the
    // file already opened.
    int format;  // the reader it was opened for
};

namespace {

// Takes out whatever the scene held before.
void empty(KFbxScene& scene) {
    // The root itself stays. Both loops take the last entry and rely on Destroy removing it from
    // the root's list; otherwise they would not end.
    KFbxNode* root = scene.GetRootNode();
    while (root->GetChildCount() > 0) root->GetChild(root->GetChildCount() - 1)->Destroy();
    while (root->GetNodeAttributeCount() > 0)
        root->GetNodeAttributeByIndex(root->GetNodeAttributeCount() - 1)->Destroy();
    root->SetLocalTransform(KFbxXMatrix());
    scene.SetPoseCounts(0, 0);
}

// The log call prints with %i, so a 64-bit count is capped at INT_MAX instead of wrapping.
int clampedCount(std::uint64_t count) noexcept { return count > std::uint64_t(INT_MAX) ? INT_MAX : int(count); }

}  // namespace

KFbxImporter::KFbxImporter(KFbxSdkManager* manager, const char* name) : KFbxPlug(manager, name) {}

KFbxImporter::~KFbxImporter() { delete file_; }

KFbxImporter* KFbxImporter::Create(KFbxSdkManager* manager, const char* name) {
    try {
        return new KFbxImporter(manager, name);
    } catch (...) {
        return nullptr;
    }
}

bool KFbxImporter::Initialize(const char* fileName) {
    // The earlier file goes first, so a failed call leaves the importer without one; the null
    // keeps the destructor from deleting it twice.
    delete file_;
    file_ = nullptr;
    try {
        lastError_.clear();
        // SetFileFormat stores its number unchecked and format_ starts at -1, so the range is
        // tested here, before Import indexes kReaders with it.
        if (format_ < 0 || format_ >= kReaderCount) {
            lastError_ = "No reader for this file format";
            return false;
        }
        std::size_t size = 0;
        OwnedFd file = openSceneFile(fileName, size);
        if (!file) {
            lastError_ = "Cannot open the file: not a readable regular file";
            return false;
        }
        file_ = new OpenFile{std::move(file), size, fileName, format_};
        return true;
    } catch (...) {
        // Out of memory.
        lastError_.clear();
        return false;
    }
}

bool KFbxImporter::Import(KFbxScene& scene, KFbxStreamOptions*) {
    if (!file_) {
        lastError_ = "The importer holds no open file";
        return false;
    }
    const std::string& path = file_->path;
    LeftOutCounts leftOut;
    bool read = false;
    try {
        // The old contents go before reading starts, so a failed import does not bring them back.
        empty(scene);
        // Only the last path component is passed: "/a/cube.obj" gives "cube.obj". Without a slash,
        // npos + 1 wraps to 0 and the whole path is used.
        read = readSceneInReader(file_->file.get(), file_->size, path.substr(path.find_last_of('/') + 1),
                                 kReaders[file_->format].extension, scene, leftOut, lastError_);
    } catch (const std::bad_alloc&) {
        lastError_ = "Not enough memory to read the scene";
    }
    // Done after success and failure alike. path refers into *file_ and must not be used below
    // this line.
    delete file_;
    file_ = nullptr;
    if (read && (leftOut.points || leftOut.lines))
        log("FBX:  Left out %i points and %i lines: they are not polygons", clampedCount(leftOut.points),
            clampedCount(leftOut.lines));
    return read;
}

}  // namespace morvex::fbx
