// Draws one frame of a small animation headless into a PNG picture, or a
// blend of two frames. The animation is made in memory: frame 0 a torus,
// frame 1 a sphere of the same triangles.
//
//   render_mesh torus.png                     frame 0 alone
//   render_mesh --blend 0.5 halfway.png       frame 0 blended toward frame 1
//   render_mesh --frame 1 sphere.png          frame 1 alone
//   render_mesh --md2 model.md2 --frame 3 --blend 0.5 out.png
//                                             frames 3 and 4 of an MD2 model
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

#include "MeshPicture.h"

namespace {

constexpr std::uint32_t kAround = 48, kAcross = 24;
constexpr float kPi = 3.14159265f;

// A closed surface over a grid of (kAround + 1) x (kAcross + 1) points, each
// with its position, normal and texture coordinate; every shape made here
// has the same triangles, so that any two of them can be blended.
template <class Surface>
morvex::Ref<Morvex3DObject> shape(const char* name, Surface surface) {
    constexpr std::uint32_t points = (kAround + 1) * (kAcross + 1);
    constexpr std::uint32_t triangles = 2 * kAround * kAcross;
    constexpr morvex::BufferFill zero = morvex::BufferFill::Zero;
    morvex::MeshPools pools;
    if (!morvex::allocatePool(pools.vertices, points, zero) ||
        !morvex::allocatePool(pools.normalVertices, points, zero) ||
        !morvex::allocatePool(pools.textureVertices, points, zero) ||
        !morvex::allocatePool(pools.faces, 3 * triangles, zero) ||
        !morvex::allocatePool(pools.textures, 3 * triangles, zero) ||
        !morvex::allocatePool(pools.normals, 3 * triangles, zero))
        return nullptr;
    Morvex3DVector3* positions = pools.vertices.get();
    Morvex3DVector3* normals = pools.normalVertices.get();
    Morvex3DVector3* coordinates = pools.textureVertices.get();
    std::uint32_t* corners = pools.faces.get();
    for (std::uint32_t j = 0; j <= kAcross; ++j)
        for (std::uint32_t i = 0; i <= kAround; ++i) {
            const float u = float(i) / kAround, v = float(j) / kAcross;
            const std::uint32_t k = j * (kAround + 1) + i;
            surface(2 * kPi * u, kPi * v, positions[k], normals[k]);
            coordinates[k] = {u, v, 0};
        }
    std::size_t n = 0;
    for (std::uint32_t j = 0; j < kAcross; ++j)
        for (std::uint32_t i = 0; i < kAround; ++i) {
            const std::uint32_t k = j * (kAround + 1) + i, next = k + kAround + 1;
            for (std::uint32_t corner : {k, next, k + 1, k + 1, next, next + 1}) corners[n++] = corner;
        }
    std::memcpy(pools.textures.get(), corners, 3 * triangles * sizeof(std::uint32_t));
    std::memcpy(pools.normals.get(), corners, 3 * triangles * sizeof(std::uint32_t));
    pools.vertexCount = points;
    pools.normalVertexCount = points;
    pools.textureVertexCount = points;
    pools.faceCount = triangles;
    auto mesh = morvex::meshFromPools(pools, name);
    mesh->calculateBounds();
    return mesh;
}

// phi runs around the y axis, theta from the bottom (-y) to the top; the
// triangles face outward, (p1 - p0) x (p2 - p0) along the normals.
void sphere(float phi, float theta, Morvex3DVector3& p, Morvex3DVector3& n) {
    n = {std::sin(theta) * std::cos(phi), -std::cos(theta), std::sin(theta) * std::sin(phi)};
    p = n;
}
void torus(float phi, float theta, Morvex3DVector3& p, Morvex3DVector3& n) {
    const float tube = 2 * theta;  // once around the tube
    n = {std::cos(tube) * std::cos(phi), std::sin(tube), std::cos(tube) * std::sin(phi)};
    const float ring = 0.7f + 0.3f * std::cos(tube);
    p = {ring * std::cos(phi), 0.3f * std::sin(tube), ring * std::sin(phi)};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t frame = 0;
    std::optional<double> amount;
    const char* md2 = nullptr;
    int arg = 1;
    for (; arg + 1 < argc; arg += 2) {
        if (std::strcmp(argv[arg], "--frame") == 0)
            frame = std::strtoul(argv[arg + 1], nullptr, 10);
        else if (std::strcmp(argv[arg], "--blend") == 0)
            amount = std::atof(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "--md2") == 0)
            md2 = argv[arg + 1];
        else
            break;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: %s [--md2 MODEL] [--frame I] [--blend AMOUNT] OUT.png\n", argv[0]);
        return 2;
    }
    const char* path = argv[arg];

    morvex::Ref<MorvexMeshArray> frames;
    PictureOptions options;
    if (md2) {
        frames = morvex::adopt(loadMD2File(md2));
        if (!frames) return 1;
        options.zUp = true;  // MD2 models stand on the x-y plane
    } else {
        // A two-frame animation in memory, as a loader hands one out.
        frames = morvex::make<MorvexMeshArray>();
        frames->addObject(shape("torus", torus).get());
        frames->addObject(shape("sphere", sphere).get());
        if (frames->count() != 2) return 1;
    }

    if (!renderFrameToPNG(*frames, frame, amount, path, options)) return 1;
    std::printf("wrote %s\n", path);
    return 0;
}
