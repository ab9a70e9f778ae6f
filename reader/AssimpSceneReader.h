// Reading a file's bytes with Assimp into the scene model. Internal header:
// nothing of Assimp shows here.
#pragma once

#include <string>
#include <vector>

#include "../platform/fbx/FbxScene.h"

namespace morvex::fbx {

// Fills scene (emptied first) from bytes, the contents of the file at path,
// read by Assimp's reader for the extension ("fbx", "obj", ...), with no
// post-processing. False with the reason in error when Assimp refuses the
// file or memory runs out.
bool readSceneWithAssimp(const std::vector<unsigned char>& bytes, const std::string& path, const char* extension,
                         KFbxScene& scene, std::string& error) noexcept;

}  // namespace morvex::fbx
