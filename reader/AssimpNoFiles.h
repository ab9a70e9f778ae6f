// An Assimp file system that serves no file at all: Assimp then reads only
// the bytes handed to it and never opens a file that a model names (material
// libraries, textures, external references), which could be a FIFO or a
// device. Internal header (the reader and the fuzz target).
#pragma once

#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>

namespace morvex::fbx {

class AssimpNoFiles : public Assimp::IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
    void Close(Assimp::IOStream*) override {}
};

// The reader's settings: FBX pivots folded into the nodes' own transforms,
// so that each node of the file is one node.
inline void configureAssimpImporter(Assimp::Importer& importer) {
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetIOHandler(new AssimpNoFiles());  // the importer owns it
}

}  // namespace morvex::fbx
