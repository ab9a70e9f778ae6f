// Drawing a mesh, alone or blended with another, in immediate mode through
// the context's own table of entry points.
//
// Indices are never trusted: an index at or above its pool's count names
// entry 0 instead (a pool whose count is 0 but which exists has that one
// entry, as the loaders make it), and an attribute whose pool or index array
// is missing is drawn as absent. Valid meshes draw exactly as their indices
// say; the redirection is a select, not a branch, so each case keeps one
// straight loop.
#include "Morvex3DObject.h"

#include <GL/gl.h>

#include <cstddef>
#include <type_traits>

#include "../platform/Log.h"
#include "../platform/RenderingContext.h"
#include "VectorMath.h"

namespace {

using morvex::GLContextRecord;

// One attribute of a mesh as drawing reads it: a pool and its index array.
struct Stream {
    const Morvex3DVector3* pool = nullptr;
    const std::uint32_t* indices = nullptr;
    std::uint32_t limit = 0;  // indices at or above it name entry 0

    explicit operator bool() const noexcept { return pool != nullptr; }
    const Morvex3DVector3& operator[](std::size_t corner) const noexcept {
        const std::uint32_t index = indices[corner];
        return pool[index < limit ? index : 0];
    }
};

// The attribute's stream, or an empty one when the mesh cannot supply it. An
// index array that may carry the absent marker is tested on its first entry.
Stream streamOf(const Morvex3DVector3* pool, std::uint32_t count, const std::uint32_t* indices,
                bool markerAllowed) noexcept {
    if (!pool || !indices) return {};
    if (markerAllowed && indices[0] == kMorvexAbsentIndex) return {};
    return {pool, indices, count ? count : 1};
}

// What drawing reads of one mesh.
struct MeshStreams {
    Stream positions, textureCoordinates, normals;
};

// Only for meshes with triangles: it reads the first entry of each index array.
MeshStreams streamsOf(const Morvex3DObject& mesh) noexcept {
    return {streamOf(mesh.getVertices(), mesh.vertexCount(), mesh.getFaces(), false),
            streamOf(mesh.getTextureVertices(), mesh.textureVertexCount(), mesh.getTextures(),
                     true),
            streamOf(mesh.getNormalVertices(), mesh.normalVertexCount(), mesh.getNormals(),
                     true)};
}

// Calls f with std::true_type or std::false_type, so that a case chosen once
// becomes a loop of its own without tests.
template <class F>
void choose(bool flag, F&& f) {
    if (flag)
        f(std::true_type{});
    else
        f(std::false_type{});
}

template <bool WithNormals, bool WithTextures>
void drawCorners(const GLContextRecord& gl, std::size_t corners, const MeshStreams& mesh) {
    const auto& call = gl.entryPoints;
    const morvex::GLContextHandle h = gl.handle;
    for (std::size_t i = 0; i < corners; ++i) {
        const Morvex3DVector3& p = mesh.positions[i];
        if constexpr (WithNormals) {
            if constexpr (WithTextures) call.texCoord2fv(h, &mesh.textureCoordinates[i].x);
            call.normal3fv(h, &mesh.normals[i].x);
            call.vertex3fv(h, &p.x);
        } else {
            if constexpr (WithTextures) {
                const Morvex3DVector3& c = mesh.textureCoordinates[i];
                call.texCoord2f(h, c.x, c.y);
            }
            call.vertex3f(h, p.x, p.y, p.z);
        }
    }
}

// a + (b - a) t: the difference in single precision, the rest in double,
// rounded to single precision once.
inline float blend(float a, float b, double t) noexcept {
    const float difference = b - a;
    return static_cast<float>(static_cast<double>(a) + static_cast<double>(difference) * t);
}

template <bool WithNormals, bool WithTexturesA, bool WithTexturesB>
void drawBlendedCorners(const GLContextRecord& gl, std::size_t corners, const MeshStreams& a,
                        const MeshStreams& b, double t) {
    const auto& call = gl.entryPoints;
    const morvex::GLContextHandle h = gl.handle;
    Morvex3DVector3 normal;
    for (std::size_t i = 0; i < corners; ++i) {
        if constexpr (WithTexturesA)
            call.multiTexCoord2fv(h, GL_TEXTURE0, &a.textureCoordinates[i].x);
        if constexpr (WithTexturesB)
            call.multiTexCoord2fv(h, GL_TEXTURE1, &b.textureCoordinates[i].x);
        if constexpr (WithNormals) {
            const Morvex3DVector3& na = a.normals[i];
            const Morvex3DVector3& nb = b.normals[i];
            normal = {blend(na.x, nb.x, t), blend(na.y, nb.y, t), blend(na.z, nb.z, t)};
            morvex::normalizeInPlace(normal);
            call.normal3fv(h, &normal.x);
        }
        const Morvex3DVector3& p = a.positions[i];
        const Morvex3DVector3& q = b.positions[i];
        call.vertex3f(h, blend(p.x, q.x, t), blend(p.y, q.y, t), blend(p.z, q.z, t));
    }
}

// Corners of faceCount triangles; 3 x a 32-bit count always fits.
inline std::size_t cornersOf(std::uint32_t faceCount) noexcept {
    static_assert(sizeof(std::size_t) > sizeof(std::uint32_t), "3 x faceCount must not wrap");
    return 3 * static_cast<std::size_t>(faceCount);
}

const GLContextRecord* recordOf(morvex::RenderingContext* context) {
    return context ? context->CGLContextObj() : nullptr;
}

}  // namespace

void Morvex3DObject::renderOnContext(morvex::RenderingContext* context) const {
    const GLContextRecord* gl = recordOf(context);
    if (!gl) return;  // no GL context: nothing to draw on
    gl->entryPoints.begin(gl->handle, GL_TRIANGLES);
    if (_faceCount != 0) {
        const MeshStreams mesh = streamsOf(*this);
        // Without positions there is nothing that can be drawn.
        const std::size_t corners = mesh.positions ? cornersOf(_faceCount) : 0;
        choose(bool(mesh.normals), [&](auto normals) {
            choose(bool(mesh.textureCoordinates), [&](auto textures) {
                drawCorners<decltype(normals)::value, decltype(textures)::value>(*gl, corners,
                                                                                 mesh);
            });
        });
    }
    gl->entryPoints.end(gl->handle);
}

void Morvex3DObject::blendedRenderOnContext(morvex::RenderingContext* context,
                                            const Morvex3DObject* other, double amount) const {
    const GLContextRecord* gl = recordOf(context);
    if (!gl) return;  // no GL context: nothing to draw on
    // A missing other mesh counts as one without triangles.
    const std::uint32_t otherFaceCount = other ? other->faceCount() : 0;
    if (_faceCount != otherFaceCount) {
        morvex::log("Morvex3D:  Can't blend objects with different face counts: (%i vs. %i)",
                    _faceCount, otherFaceCount);
        renderOnContext(context);
        return;
    }
    // With no triangles no index array of either mesh is read.
    MeshStreams a, b;
    if (_faceCount != 0) {
        a = streamsOf(*this);
        b = streamsOf(*other);
    }

    const auto& call = gl->entryPoints;
    const morvex::GLContextHandle h = gl->handle;
    call.activeTexture(h, GL_TEXTURE0);
    call.enable(h, GL_TEXTURE_2D);
    call.texEnvi(h, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    call.activeTexture(h, GL_TEXTURE1);
    call.enable(h, GL_TEXTURE_2D);
    call.begin(h, GL_TRIANGLES);
    const std::size_t corners = a.positions && b.positions ? cornersOf(_faceCount) : 0;
    choose(a.normals && b.normals, [&](auto normals) {
        choose(bool(a.textureCoordinates), [&](auto texturesA) {
            choose(bool(b.textureCoordinates), [&](auto texturesB) {
                drawBlendedCorners<decltype(normals)::value, decltype(texturesA)::value,
                                   decltype(texturesB)::value>(*gl, corners, a, b, amount);
            });
        });
    });
    call.end(h);
}
