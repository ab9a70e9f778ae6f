// Numbering the distinct corners of a mesh: corners whose vertices are equal
// bit for bit in every stream (position, normal, UV) get one number. Internal
// header of the scene reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex::fbx {

// One attribute of every vertex: size bytes at data + v * stride.
struct VertexStream {
    const void* data;
    std::size_t size;
    std::size_t stride;
};

// Writes into remap (vertexCount entries) the number of each vertex that
// some corner names, ~0 for the others, and into firstVertex (room for
// min(cornerCount, vertexCount) entries) the vertex that first got each
// number, so that a caller fills arrays per number in order; answers how
// many numbers it gave: numbers go in the order in which the corners first
// name a vertex, and vertices equal in all streams share one. Every corner
// must be below vertexCount; at most 3 streams of at most 16 bytes each.
// Expected O(corners + vertexCount); false (remap undefined) when memory
// runs out.
bool numberDistinctCorners(const std::uint32_t* corners, std::size_t cornerCount, std::size_t vertexCount,
                           const VertexStream* streams, std::size_t streamCount, std::uint32_t* remap,
                           std::uint32_t* firstVertex, std::size_t& distinct) noexcept;

}  // namespace morvex::fbx
