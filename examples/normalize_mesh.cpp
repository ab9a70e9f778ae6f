// Builds a small mesh in memory, normalises it into the cube from -1 to 1
// and prints its description and bounds.
#include <cstdio>
#include <cstdlib>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

namespace {

void printBounds(const Morvex3DObject& mesh) {
    const Morvex3DVector3* lo = mesh.getMinBound();
    const Morvex3DVector3* hi = mesh.getMaxBound();
    std::printf("bounds: (%g, %g, %g) .. (%g, %g, %g)\n", lo->x, lo->y, lo->z, hi->x, hi->y, hi->z);
}

}  // namespace

int main() {
    // A box 4 x 2 x 1 standing off the origin: 8 corners, 12 triangles.
    static const Morvex3DVector3 corners[8] = {{1, 1, 1}, {5, 1, 1}, {5, 3, 1}, {1, 3, 1},
                                               {1, 1, 2}, {5, 1, 2}, {5, 3, 2}, {1, 3, 2}};
    static const std::uint32_t triangles[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7,
                                                0, 1, 5, 0, 5, 4, 3, 6, 2, 3, 7, 6,
                                                0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};

    morvex::MeshPools pools;
    if (!morvex::allocatePool(pools.vertices, 8) || !morvex::allocatePool(pools.faces, 36))
        return 1;
    for (int i = 0; i < 8; ++i) pools.vertices[i] = corners[i];
    for (int i = 0; i < 36; ++i) pools.faces[i] = triangles[i];
    pools.vertexCount = 8;
    pools.faceCount = 12;
    // No texture coordinates and no normals: markers in the first entries.
    if (!morvex::allocatePool(pools.textures, 36, morvex::BufferFill::Zero) ||
        !morvex::allocatePool(pools.normals, 36, morvex::BufferFill::Zero))
        return 1;
    pools.textures[0] = kMorvexAbsentIndex;
    pools.normals[0] = kMorvexAbsentIndex;
    auto mesh = morvex::meshFromPools(pools, "box");

    mesh->calculateBounds();
    std::printf("%s\n", mesh->description().c_str());
    printBounds(*mesh);

    mesh->normalize();
    std::printf("normalized:\n%s\n", mesh->description().c_str());
    printBounds(*mesh);
    return 0;
}
