// Builds meshes for tests from plain vectors, through the mesh's setters.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

// A C-allocator copy of values (null when empty), as the mesh's setters expect.
template <class T>
T* cArray(const std::vector<T>& values) {
    if (values.empty()) return nullptr;
    auto* buffer = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
    std::memcpy(buffer, values.data(), values.size() * sizeof(T));
    return buffer;
}

struct MeshSpec {
    std::vector<Morvex3DVector3> vertices, textureVertices, normalVertices;
    std::vector<std::uint32_t> faces, textures, normals;  // 3 entries per triangle
    std::optional<std::string> name;
};

// Counts are the sizes of the vectors; the triangle count is faces.size() / 3.
inline morvex::Ref<Morvex3DObject> buildMesh(const MeshSpec& spec) {
    auto mesh = morvex::make<Morvex3DObject>();
    mesh->setName(spec.name);
    mesh->setVertexCount(static_cast<std::uint32_t>(spec.vertices.size()));
    mesh->setVertices(cArray(spec.vertices));
    mesh->setTextureVertexCount(static_cast<std::uint32_t>(spec.textureVertices.size()));
    mesh->setTextureVertices(cArray(spec.textureVertices));
    mesh->setNormalVertexCount(static_cast<std::uint32_t>(spec.normalVertices.size()));
    mesh->setNormalVertices(cArray(spec.normalVertices));
    mesh->setFaceCount(static_cast<std::uint32_t>(spec.faces.size() / 3));
    mesh->setFaces(cArray(spec.faces));
    mesh->setTextures(cArray(spec.textures));
    mesh->setNormals(cArray(spec.normals));
    return mesh;
}

template <class T>
std::vector<T> arrayOf(const T* data, std::size_t count) {
    return data ? std::vector<T>(data, data + count) : std::vector<T>();
}

inline std::vector<Morvex3DVector3> verticesOf(const Morvex3DObject& mesh) {
    return arrayOf(mesh.vertices(), mesh.vertexCount());
}
inline std::vector<std::uint32_t> facesOf(const Morvex3DObject& mesh) {
    return arrayOf(mesh.faces(), 3 * std::size_t{mesh.faceCount()});
}

inline bool operator==(const Morvex3DVector3& a, const Morvex3DVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
