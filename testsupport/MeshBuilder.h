// Builds meshes for tests from plain vectors, through the mesh's setters.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

// The last three vectors run in parallel: corner k of triangle f is entry 3f + k of faces,
// textures and normals, each an index into its own pool. Only the length of faces sets the
// triangle count, so the other two need as many entries.
struct MeshSpec {
    std::vector<Morvex3DVector3> vertices, textureVertices, normalVertices;
    std::vector<std::uint32_t> faces, textures, normals;  // 3 entries per triangle
    std::optional<std::string> name;
};

// Counts are the sizes of the vectors; the triangle count is faces.size() / 3.
inline morvex::Ref<Morvex3DObject> buildMesh(const MeshSpec& spec) {
    morvex::MeshPools pools;
    pools.vertexCount = static_cast<std::uint32_t>(spec.vertices.size());
    pools.textureVertexCount = static_cast<std::uint32_t>(spec.textureVertices.size());
    pools.normalVertexCount = static_cast<std::uint32_t>(spec.normalVertices.size());
    // Integer division drops a remainder: 7 entries give 2 triangles.
    pools.faceCount = static_cast<std::uint32_t>(spec.faces.size() / 3);
    // A failed copy ends the program, so no caller gets a mesh with only some of its pools.
    if (!morvex::copyPool(pools.vertices, spec.vertices) ||
        !morvex::copyPool(pools.textureVertices, spec.textureVertices) ||
        !morvex::copyPool(pools.normalVertices, spec.normalVertices) ||
        !morvex::copyPool(pools.faces, spec.faces) ||
        !morvex::copyPool(pools.textures, spec.textures) ||
        !morvex::copyPool(pools.normals, spec.normals))
        std::abort();
    return morvex::meshFromPools(pools, spec.name);
}

template <class T>
std::vector<T> arrayOf(const T* data, std::size_t count) {
    // A null pool gives an empty vector, whatever the count says.
    return data ? std::vector<T>(data, data + count) : std::vector<T>();
}

inline std::vector<Morvex3DVector3> verticesOf(const Morvex3DObject& mesh) {
    return arrayOf(mesh.vertices(), mesh.vertexCount());
}
inline std::vector<std::uint32_t> facesOf(const Morvex3DObject& mesh) {
    return arrayOf(mesh.faces(), 3 * std::size_t{mesh.faceCount()});
}

inline bool operator==(const Morvex3DVector3& a, const Morvex3DVector3& b) {
    // Exact comparison: 0 equals -0, and a vector with a NaN differs even from itself.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
