// What every mesh a loader returns must satisfy, for tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <MorvexCore/mesh/Morvex3DObject.h>

// The first index array entry (3f + k) that names no entry of its pool, or
// nothing when all are inside. A texture count of 0 comes with one zero texel.
inline std::optional<std::size_t> firstIndexOutsidePool(const Morvex3DObject& mesh) {
    const std::size_t corners = 3 * std::size_t{mesh.faceCount()};
    const std::uint32_t texturePool = mesh.textureVertexCount() ? mesh.textureVertexCount() : 1;
    for (std::size_t i = 0; i < corners; ++i)
        if (mesh.faces()[i] >= mesh.vertexCount() || mesh.textures()[i] >= texturePool ||
            mesh.normals()[i] >= mesh.normalVertexCount())
            return i;
    return std::nullopt;
}
