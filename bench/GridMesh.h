// Benchmark meshes: square grids of n x n quads, two triangles each, on a
// gently curved sheet (so that neighbouring faces differ in normal).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

#include "testsupport/TriangleArrays.h"

using GridArrays = TriangleArrays;

// With separateQuads every quad has its own four vertices, as loaders that
// share nothing make them: (n + 1)^2 distinct positions among 4 n^2
// vertices. Otherwise the quads share the (n + 1)^2 grid points.
inline GridArrays gridMesh(std::uint32_t n, bool separateQuads) {
    GridArrays grid;
    auto point = [n](std::uint32_t i, std::uint32_t j) {
        const float x = static_cast<float>(i) / static_cast<float>(n);
        const float y = static_cast<float>(j) / static_cast<float>(n);
        return Morvex3DVector3{x, y, 0.1f * std::sin(6.0f * x) * std::cos(5.0f * y)};
    };
    if (!separateQuads)
        for (std::uint32_t j = 0; j <= n; ++j)
            for (std::uint32_t i = 0; i <= n; ++i) grid.positions.push_back(point(i, j));
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t corner[4];
            if (separateQuads) {
                const std::uint32_t base = static_cast<std::uint32_t>(grid.positions.size());
                grid.positions.push_back(point(i, j));
                grid.positions.push_back(point(i + 1, j));
                grid.positions.push_back(point(i + 1, j + 1));
                grid.positions.push_back(point(i, j + 1));
                for (std::uint32_t k = 0; k < 4; ++k) corner[k] = base + k;
            } else {
                corner[0] = j * (n + 1) + i;
                corner[1] = corner[0] + 1;
                corner[3] = corner[0] + n + 1;
                corner[2] = corner[3] + 1;
            }
            for (std::uint32_t k : {0, 1, 2, 0, 2, 3}) grid.faces.push_back(corner[k]);
        }
    return grid;
}

// A mesh with the grid's positions and triangles; no normals, no texture
// coordinates (every normal and texture index is the absent marker).
inline morvex::Ref<Morvex3DObject> meshOf(const GridArrays& grid) {
    const std::vector<std::uint32_t> absent(grid.faces.size(), kMorvexAbsentIndex);
    morvex::MeshPools pools;
    pools.vertexCount = static_cast<std::uint32_t>(grid.positions.size());
    pools.faceCount = static_cast<std::uint32_t>(grid.faces.size() / 3);
    if (!morvex::copyPool(pools.vertices, grid.positions) ||
        !morvex::copyPool(pools.faces, grid.faces) || !morvex::copyPool(pools.normals, absent) ||
        !morvex::copyPool(pools.textures, absent))
        std::abort();
    return morvex::meshFromPools(pools);
}

// Puts the grid's positions and triangles back into a mesh made by meshOf.
inline void restore(Morvex3DObject& mesh, const GridArrays& grid) {
    morvex::CBuffer<Morvex3DVector3> positions;
    if (!morvex::copyPool(positions, grid.positions)) std::abort();
    std::free(mesh.vertices());
    mesh.setVertices(positions.release());
    mesh.setVertexCount(static_cast<std::uint32_t>(grid.positions.size()));
    std::memcpy(mesh.faces(), grid.faces.data(), grid.faces.size() * sizeof(std::uint32_t));
}

// The vertex count and the time per vertex, in the benchmark's report.
inline void reportVertices(benchmark::State& state, std::size_t vertices) {
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["per_vertex"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
