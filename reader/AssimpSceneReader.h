// Reading a file's bytes with Assimp into the scene model: the reader
// program's import. Internal header: nothing of Assimp shows here.
#pragma once

#include <cstddef>
#include <string>

#include "../platform/fbx/FbxScene.h"

namespace Assimp {
class Importer;
}

namespace morvex::fbx {

// Faces that are not polygons, left out of the scene.
struct LeftOutFaces {
    unsigned long long points = 0, lines = 0;
};

// Fills scene (fresh from Create) from the size bytes at bytes, the contents
// of the file called name, read by Assimp's reader for the extension ("fbx",
// "obj", ...) with no post-processing. False with the reason in error when
// Assimp refuses the file or memory runs out.
bool readSceneWithAssimp(const unsigned char* bytes, std::size_t size, const std::string& name, const char* extension,
                         KFbxScene& scene, LeftOutFaces& leftOut, std::string& error) noexcept;

// The same through importer (fresh, configured here), which keeps Assimp's
// own scene until the caller frees it: the reader frees it after its answer
// has gone, since that takes a while on large files.
bool readSceneWithAssimp(const unsigned char* bytes, std::size_t size, const std::string& name, const char* extension,
                         KFbxScene& scene, LeftOutFaces& leftOut, std::string& error,
                         Assimp::Importer& importer) noexcept;

}  // namespace morvex::fbx
