// The library's main job: loads a model of any format it reads through
// Morvex3DObject::readObjects, prints every mesh's description and bounds,
// and draws the whole model, lit, into a PNG picture (headless). For an
// animation (MD2: one mesh per frame) the picture is frame 0, and frames 0
// and 1 blended at 0.5 go into a second picture.
//
//   show_model MODEL MODEL.png [BLEND.png]
//
// The loaders' log goes to standard error. Exit status 1 when the model
// cannot be loaded or holds nothing to draw, or no picture could be made.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

#include "MeshPicture.h"

namespace {

// True when a COLLADA file names Z as its up axis (<up_axis>Z_UP</up_axis>
// in its asset); Y is COLLADA's default.
bool colladaStandsOnZ(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string tag = "<up_axis>";
    const std::size_t at = text.find(tag);
    if (at == std::string::npos) return false;
    const std::size_t from = text.find_first_not_of(" \t\r\n", at + tag.size());
    return from != std::string::npos && text.compare(from, 4, "Z_UP") == 0;
}

// How a loader lays its meshes out, known from the file's extension (and a
// COLLADA file's up axis): the FBX path gives every file's own coordinates.
struct Layout {
    bool frames = false;  // every mesh is a frame of one animation
    PictureOptions view;
};

Layout layoutOf(const char* path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Layout layout;
    if (extension == ".md2") {
        layout.frames = true;
        layout.view.zUp = true;  // MD2 models stand on the x-y plane
    } else if (extension == ".3ds") {
        layout.view.mirrorZ = true;  // the loader exchanged y and z
    } else if (extension == ".dae") {
        layout.view.zUp = colladaStandsOnZ(path);
    }
    return layout;
}

// True when every corner names a normal of some length: a loader keeps a
// pool of zero normals for a file that has none (the FBX path on DXF files).
bool hasNormals(const Morvex3DObject& mesh) {
    const std::uint32_t* normals = mesh.normals();
    if (!normals || normals[0] == kMorvexAbsentIndex || !mesh.normalVertices()) return false;
    for (std::size_t i = 0; i < 3 * std::size_t{mesh.faceCount()}; ++i) {
        if (normals[i] >= mesh.normalVertexCount()) return false;
        const Morvex3DVector3& n = mesh.normalVertices()[normals[i]];
        if (!(n.x * n.x + n.y * n.y + n.z * n.z > 0)) return false;
    }
    return true;
}

// Flat normals for a mesh that came without any, so that the light shows
// its shape. The normal indices are the mesh's own C-allocator array.
void giveNormals(Morvex3DObject& mesh) {
    if (mesh.faceCount() == 0 || hasNormals(mesh)) return;
    if (!mesh.normals()) {
        morvex::CBuffer<std::uint32_t> indices;
        if (!morvex::allocatePool(indices, 3 * std::size_t{mesh.faceCount()})) return;
        mesh.setNormals(indices.release());
    }
    mesh.calculateNormals();
}

void printMesh(std::size_t i, const Morvex3DObject& mesh) {
    const Morvex3DVector3* lo = mesh.getMinBound();
    const Morvex3DVector3* hi = mesh.getMaxBound();
    std::printf("mesh %zu: %s\nbounds: (%g, %g, %g) .. (%g, %g, %g)\n", i,
                mesh.description().c_str(), lo->x, lo->y, lo->z, hi->x, hi->y, hi->z);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s MODEL MODEL.png [BLEND.png]\n", argv[0]);
        return 2;
    }
    const char* modelPath = argv[1];
    const char* picturePath = argv[2];
    const char* blendPath = argc == 4 ? argv[3] : nullptr;

    auto meshes = morvex::adopt(Morvex3DObject::readObjects(modelPath));
    if (!meshes) {
        std::fprintf(stderr, "%s: the model could not be loaded\n", modelPath);
        return 1;
    }
    std::size_t i = 0;
    for (const Morvex3DObject* mesh : *meshes) printMesh(i++, *mesh);
    if (meshes->count() == 0) {
        std::fprintf(stderr, "%s: the model holds no meshes to draw\n", modelPath);
        return 1;
    }

    const Layout layout = layoutOf(modelPath);
    std::vector<const Morvex3DObject*> drawn;
    for (Morvex3DObject* mesh : *meshes) {
        giveNormals(*mesh);
        drawn.push_back(mesh);
        if (layout.frames) break;
    }
    if (!renderModelToPNG(drawn, picturePath, layout.view)) return 1;
    std::printf("wrote %s\n", picturePath);

    if (!blendPath) return 0;
    if (!layout.frames || meshes->count() < 2) {
        std::printf("no blend: the model has no second frame\n");
        return 0;
    }
    if (!renderFrameToPNG(*meshes, 0, 0.5, blendPath, layout.view)) return 1;
    std::printf("wrote %s (frames 0 and 1 blended at 0.5)\n", blendPath);
    return 0;
}
