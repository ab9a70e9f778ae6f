// Hands a mesh built in memory to Assimp, so that its post-processing steps
// can run on exactly our triangles: a loader registered with the importer
// fills the scene from the arrays instead of reading a file.
#pragma once

#include <memory>

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/importerdesc.h>
#include <assimp/scene.h>

#include "testsupport/TriangleArrays.h"

class GridImporter : public Assimp::BaseImporter {
public:
    explicit GridImporter(const TriangleArrays& grid) : grid_(grid) {}

    bool CanRead(const std::string&, Assimp::IOSystem*, bool) const override { return true; }

    const aiImporterDesc* GetInfo() const override {
        static const aiImporterDesc desc = {"grid", "", "", "", 0, 0, 0, 0, 0, "grid"};
        return &desc;
    }

    void InternReadFile(const std::string&, aiScene* scene, Assimp::IOSystem*) override {
        auto* mesh = new aiMesh();
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mNumVertices = static_cast<unsigned>(grid_.positions.size());
        mesh->mVertices = new aiVector3D[mesh->mNumVertices];
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            mesh->mVertices[v] = {grid_.positions[v].x, grid_.positions[v].y, grid_.positions[v].z};
        mesh->mNumFaces = static_cast<unsigned>(grid_.faces.size() / 3);
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f].mIndices = new unsigned[3];
            for (unsigned k = 0; k < 3; ++k) mesh->mFaces[f].mIndices[k] = grid_.faces[3 * f + k];
        }
        scene->mNumMeshes = 1;
        scene->mMeshes = new aiMesh*[1]{mesh};
        scene->mNumMaterials = 1;
        scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
        scene->mRootNode = new aiNode("grid");
        scene->mRootNode->mNumMeshes = 1;
        scene->mRootNode->mMeshes = new unsigned[1]{0};
    }

private:
    const TriangleArrays& grid_;
};

// An importer holding a fresh scene of the grid, not yet post-processed.
inline std::unique_ptr<Assimp::Importer> importGrid(const TriangleArrays& grid) {
    auto importer = std::make_unique<Assimp::Importer>();
    importer->RegisterLoader(new GridImporter(grid));  // the importer owns its loaders
    static const char byte = 0;
    importer->ReadFileFromMemory(&byte, 1, 0, "grid");
    return importer;
}

// Every corner with a vertex of its own, as Assimp's normal generation expects.
inline TriangleArrays unjoined(const TriangleArrays& grid) {
    TriangleArrays out;
    for (std::uint32_t v : grid.faces) {
        out.faces.push_back(static_cast<std::uint32_t>(out.positions.size()));
        out.positions.push_back(grid.positions[v]);
    }
    return out;
}
