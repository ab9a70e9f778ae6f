// Builds a small mesh in memory, normalises it into the cube from -1 to 1
// and prints its description and bounds.
#include <cstdio>
#include <cstdlib>

#include <MorvexCore/MorvexCore.h>

namespace {

template <class T>
T* allocate(std::size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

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

    auto mesh = morvex::make<Morvex3DObject>();
    mesh->setName("box");
    auto* vertices = allocate<Morvex3DVector3>(8);
    auto* faces = allocate<std::uint32_t>(36);
    if (!vertices || !faces) return 1;
    for (int i = 0; i < 8; ++i) vertices[i] = corners[i];
    for (int i = 0; i < 36; ++i) faces[i] = triangles[i];
    mesh->setVertexCount(8);
    mesh->setVertices(vertices);
    mesh->setFaceCount(12);
    mesh->setFaces(faces);
    // No texture coordinates and no normals: markers in the first entries.
    auto* textures = allocate<std::uint32_t>(36);
    auto* normals = allocate<std::uint32_t>(36);
    if (!textures || !normals) return 1;
    textures[0] = kMorvexAbsentIndex;
    normals[0] = kMorvexAbsentIndex;
    mesh->setTextures(textures);
    mesh->setNormals(normals);

    mesh->calculateBounds();
    std::printf("%s\n", mesh->description().c_str());
    printBounds(*mesh);

    mesh->normalize();
    std::printf("normalized:\n%s\n", mesh->description().c_str());
    printBounds(*mesh);
    return 0;
}
