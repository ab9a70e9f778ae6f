// The six arrays of a mesh being built, with their counts, and the one step
// that hands them to a new mesh through its setters. Every producer of meshes
// (the loaders, the copy, the tests' builder, benchmarks, examples) builds
// through it. Internal header.
//
// A count is set on its own, apart from the size of its buffer: a loader may
// keep a buffer of one entry for a pool it reports as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../platform/CBuffer.h"
#include "../platform/FreshPages.h"
#include "../platform/Ref.h"
#include "Morvex3DObject.h"

namespace morvex {

struct MeshPools {
    std::uint32_t vertexCount = 0, textureVertexCount = 0, normalVertexCount = 0, faceCount = 0;
    CBuffer<Morvex3DVector3> vertices, textureVertices, normalVertices;
    CBuffer<std::uint32_t> faces, textures, normals;  // 3 entries per triangle
};

// count entries into out; a pool of no entries gets no buffer at all. False
// only when the allocator has no room.
template <class T>
bool allocatePool(CBuffer<T>& out, std::size_t count, BufferFill fill = BufferFill::Uninitialised) {
    out.reset();
    if (count == 0) return true;
    out = allocateBuffer<T>(count, fill);
    // Every pool is written whole.
    populateForWriting(out.get(), count * sizeof(T));
    return out != nullptr;
}

// A copy of count values (no buffer when count is 0).
template <class T>
bool copyPool(CBuffer<T>& out, const T* values, std::size_t count) {
    if (!allocatePool(out, count)) return false;
    if (count) std::memcpy(out.get(), values, count * sizeof(T));
    return true;
}

template <class T>
bool copyPool(CBuffer<T>& out, const std::vector<T>& values) {
    return copyPool(out, values.data(), values.size());
}

// A new mesh that owns the pools' buffers (the pools are left empty), with
// their counts and the name.
inline Ref<Morvex3DObject> meshFromPools(MeshPools& pools,
                                         std::optional<std::string> name = std::nullopt) {
    auto mesh = make<Morvex3DObject>();
    mesh->setName(std::move(name));
    mesh->setVertexCount(pools.vertexCount);
    mesh->setTextureVertexCount(pools.textureVertexCount);
    mesh->setNormalVertexCount(pools.normalVertexCount);
    mesh->setFaceCount(pools.faceCount);
    mesh->setVertices(pools.vertices.release());
    mesh->setTextureVertices(pools.textureVertices.release());
    mesh->setNormalVertices(pools.normalVertices.release());
    mesh->setFaces(pools.faces.release());
    mesh->setTextures(pools.textures.release());
    mesh->setNormals(pools.normals.release());
    return mesh;
}

}  // namespace morvex
