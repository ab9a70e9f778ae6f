// Assimp's own import of a model file, read the way the FBX path reads it
// (FBX pivots folded into the nodes), and its meshes in the order of the
// loader's mesh search, each with its node's global transform below the
// root (the FBX path leaves out the root's transform, which stands for the
// file: a reader's turn to Y up or its unit scale).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

struct AssimpImport {
    std::unique_ptr<Assimp::Importer> importer = std::make_unique<Assimp::Importer>();
    const aiScene* scene = nullptr;
};

inline AssimpImport assimpImport(const std::string& path, unsigned flags = 0) {
    AssimpImport result;
    result.importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    result.scene = result.importer->ReadFile(path, flags);
    return result;
}

struct PlacedAssimpMesh {
    const aiMesh* mesh;
    const aiNode* node;
    aiMatrix4x4 global;  // the root's child's transform * ... * the node's own
};

// Post-order: a node's children (in order) before its own meshes. Meshes of
// a scene flagged incomplete are Assimp's make-up and left out.
inline std::vector<PlacedAssimpMesh> meshesInSearchOrder(const aiScene& scene) {
    std::vector<PlacedAssimpMesh> out;
    if (!scene.mRootNode || (scene.mFlags & AI_SCENE_FLAGS_INCOMPLETE)) return out;
    struct Visit {
        const aiNode* node;
        aiMatrix4x4 global;
        unsigned next;  // next child to visit
    };
    std::vector<Visit> stack{{scene.mRootNode, aiMatrix4x4(), 0}};
    while (!stack.empty()) {
        Visit& top = stack.back();
        if (top.next < top.node->mNumChildren) {
            const aiNode* child = top.node->mChildren[top.next++];
            const aiMatrix4x4 global = top.global * child->mTransformation;
            stack.push_back({child, global, 0});
            continue;
        }
        for (unsigned i = 0; i < top.node->mNumMeshes; ++i)
            out.push_back({scene.mMeshes[top.node->mMeshes[i]], top.node, top.global});
        stack.pop_back();
    }
    return out;
}
