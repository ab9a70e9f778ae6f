/*
 * Provides a grid mesh, a rendering context whose GL calls do nothing, and three bare loops that
 * issue immediate-mode calls for a mesh. Each loop fetches the entry-point table once from the
 * context, reads the mesh's pools through their index arrays, and makes its calls between one
 * begin and one end. With the context from makeNullContext, such a loop costs only the index
 * lookups, the arithmetic and the indirect calls. The loops check no index, so the mesh passed in
 * must suit the loop chosen.
 */
#include "DrawingFloors.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <MorvexCore/mesh/MeshPools.h>

namespace {

using morvex::GLContextHandle;

class NullContext : public morvex::RenderingContext {
public:
    // The pointer leads into this object, so it holds only as long as the context lives.
    const morvex::GLContextRecord* CGLContextObj() override { return &record_; }

private:
    // Declared but not defined, so an entry point whose signature doesn't return void fails to
    // compile instead of getting a wrong stub.
    template <class Signature>
    struct Nothing;
    template <class... Args>
    struct Nothing<void(Args...)> {
        static void call(morvex::GLContextHandle, Args...) {}
    };
// Expands the entry-point list into one stub per entry, typed by that entry's own signature, so
// the table follows the list's order and length without being written out here.
#define NOTHING_ENTRY(member, function, signature) Nothing<signature>::call,
    morvex::GLContextRecord record_{nullptr, {MORVEX_GL_ENTRY_POINTS(NOTHING_ENTRY)}};
#undef NOTHING_ENTRY
};

// Widened before multiplying, so that three times a large 32-bit face count can't wrap.
std::size_t cornersOf(const Morvex3DObject& mesh) { return 3 * std::size_t{mesh.faceCount()}; }

}  // namespace

// Needs a valid normal and texture index at every corner, because an absent marker would index far
// outside its pool. Meshes without normals belong in plainFloorWithoutNormals.
void plainFloor(morvex::RenderingContext* context, const Morvex3DObject& mesh) {
    const morvex::GLContextRecord* gl = context->CGLContextObj();
    const auto& call = gl->entryPoints;
    const GLContextHandle h = gl->handle;
    const Morvex3DVector3* positions = mesh.getVertices();
    const Morvex3DVector3* coordinates = mesh.getTextureVertices();
    const Morvex3DVector3* normalPool = mesh.getNormalVertices();
    const std::uint32_t* faces = mesh.getFaces();
    const std::uint32_t* textures = mesh.getTextures();
    const std::uint32_t* normals = mesh.getNormals();
    call.begin(h, GL_TRIANGLES);
    for (std::size_t i = 0, corners = cornersOf(mesh); i < corners; ++i) {
        // Passes the address of x and lets the call read on from there, two floats here and three
        // for normal and position, so the vector's members must lie next to each other.
        call.texCoord2fv(h, &coordinates[textures[i]].x);
        call.normal3fv(h, &normalPool[normals[i]].x);
        call.vertex3fv(h, &positions[faces[i]].x);
    }
    call.end(h);
}

// Never touches the normal indices, so absent markers there do no harm. Coordinates go by value,
// not by pointer as in plainFloor.
void plainFloorWithoutNormals(morvex::RenderingContext* context, const Morvex3DObject& mesh) {
    const morvex::GLContextRecord* gl = context->CGLContextObj();
    const auto& call = gl->entryPoints;
    const GLContextHandle h = gl->handle;
    const Morvex3DVector3* positions = mesh.getVertices();
    const Morvex3DVector3* coordinates = mesh.getTextureVertices();
    const std::uint32_t* faces = mesh.getFaces();
    const std::uint32_t* textures = mesh.getTextures();
    call.begin(h, GL_TRIANGLES);
    for (std::size_t i = 0, corners = cornersOf(mesh); i < corners; ++i) {
        const Morvex3DVector3& c = coordinates[textures[i]];
        call.texCoord2f(h, c.x, c.y);
        const Morvex3DVector3& p = positions[faces[i]];
        call.vertex3f(h, p.x, p.y, p.z);
    }
    call.end(h);
}

namespace {

inline float blend(float a, float b, double t) {
    return static_cast<float>(static_cast<double>(a) + static_cast<double>(b - a) * t);
}

}  // namespace

// The corner count comes from a alone, so b needs at least as many corners, matched by position in
// the index arrays. Texturing stays enabled on both units afterwards, with unit 1 active.
void blendedFloor(morvex::RenderingContext* context, const Morvex3DObject& a,
                  const Morvex3DObject& b, double t) {
    const morvex::GLContextRecord* gl = context->CGLContextObj();
    const auto& call = gl->entryPoints;
    const GLContextHandle h = gl->handle;
    call.activeTexture(h, GL_TEXTURE0);
    call.enable(h, GL_TEXTURE_2D);
    call.texEnvi(h, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    call.activeTexture(h, GL_TEXTURE1);
    call.enable(h, GL_TEXTURE_2D);
    call.begin(h, GL_TRIANGLES);
    const Morvex3DVector3 *positionsA = a.getVertices(), *positionsB = b.getVertices();
    const Morvex3DVector3 *coordinatesA = a.getTextureVertices(), *coordinatesB = b.getTextureVertices();
    const Morvex3DVector3 *normalPoolA = a.getNormalVertices(), *normalPoolB = b.getNormalVertices();
    const std::uint32_t *facesA = a.getFaces(), *facesB = b.getFaces();
    const std::uint32_t *texturesA = a.getTextures(), *texturesB = b.getTextures();
    const std::uint32_t *normalsA = a.getNormals(), *normalsB = b.getNormals();
    Morvex3DVector3 normal;
    for (std::size_t i = 0, corners = cornersOf(a); i < corners; ++i) {
        call.multiTexCoord2fv(h, GL_TEXTURE0, &coordinatesA[texturesA[i]].x);
        call.multiTexCoord2fv(h, GL_TEXTURE1, &coordinatesB[texturesB[i]].x);
        const Morvex3DVector3& na = normalPoolA[normalsA[i]];
        const Morvex3DVector3& nb = normalPoolB[normalsB[i]];
        normal = {blend(na.x, nb.x, t), blend(na.y, nb.y, t), blend(na.z, nb.z, t)};
        call.normal3fv(h, &normal.x);
        const Morvex3DVector3& p = positionsA[facesA[i]];
        const Morvex3DVector3& q = positionsB[facesB[i]];
        call.vertex3f(h, blend(p.x, q.x, t), blend(p.y, q.y, t), blend(p.z, q.z, t));
    }
    call.end(h);
}

morvex::Ref<morvex::RenderingContext> makeNullContext() { return morvex::make<NullContext>(); }

morvex::Ref<Morvex3DObject> drawingGrid(float phase, bool withNormals) {
    // 251 x 201 = 50,451 points, one more per direction than there are squares.
    constexpr std::uint32_t columns = 250, rows = 200, points = (columns + 1) * (rows + 1);
    static_assert(2 * columns * rows == kDrawingGridTriangles);
    const std::size_t corners = 3 * std::size_t{kDrawingGridTriangles};
    morvex::MeshPools pools;
    if (!morvex::allocatePool(pools.vertices, points) ||
        !morvex::allocatePool(pools.textureVertices, points) ||
        !morvex::allocatePool(pools.normalVertices, points) ||
        !morvex::allocatePool(pools.faces, corners) ||
        !morvex::allocatePool(pools.textures, corners) ||
        !morvex::allocatePool(pools.normals, corners))
        std::abort();
    Morvex3DVector3* positions = pools.vertices.get();
    Morvex3DVector3* coordinates = pools.textureVertices.get();
    Morvex3DVector3* normalPool = pools.normalVertices.get();
    for (std::uint32_t r = 0; r <= rows; ++r)
        for (std::uint32_t c = 0; c <= columns; ++c) {
            // Dividing by the number of squares, not points, makes the last column and row land
            // exactly on 1.
            const float s = float(c) / columns, t = float(r) / rows;
            const std::uint32_t i = r * (columns + 1) + c;
            positions[i] = {2 * s - 1, 2 * t - 1, 0.1f * std::sin(10 * s + phase)};
            coordinates[i] = {s, t, 0};
            normalPool[i] = {-std::cos(10 * s + phase), 0, 1};
        }
    std::uint32_t* faces = pools.faces.get();
    std::size_t k = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            // For the first square i = 0 and up = 251, which gives the triangles 0, 1, 252 and 0,
            // 252, 251. Both share the diagonal and wind the same way.
            const std::uint32_t i = r * (columns + 1) + c, up = i + columns + 1;
            for (std::uint32_t corner : {i, i + 1, up + 1, i, up + 1, up}) faces[k++] = corner;
        }
    // One index array serves all three pools because each was filled in the same point order.
    std::copy(faces, faces + corners, pools.textures.get());
    std::copy(faces, faces + corners, pools.normals.get());
    // Only the first index changes; the normal pool and the other indices stay filled.
    if (!withNormals) pools.normals[0] = kMorvexAbsentIndex;

    pools.vertexCount = points;
    pools.textureVertexCount = points;
    pools.normalVertexCount = points;
    pools.faceCount = kDrawingGridTriangles;
    return morvex::meshFromPools(pools);
}
