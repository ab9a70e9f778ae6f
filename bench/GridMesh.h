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

struct GridArrays {
    std::vector<Morvex3DVector3> positions;
    std::vector<std::uint32_t> faces;  // three corners per triangle
};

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

template <class T>
T* copyToC(const std::vector<T>& values) {
    auto* buffer = static_cast<T*>(std::malloc(values.size() * sizeof(T) + 1));
    std::memcpy(buffer, values.data(), values.size() * sizeof(T));
    return buffer;
}

// A mesh with the grid's positions and triangles; no normals, no texture
// coordinates (every normal and texture index is the absent marker).
inline morvex::Ref<Morvex3DObject> meshOf(const GridArrays& grid) {
    auto mesh = morvex::make<Morvex3DObject>();
    mesh->setVertexCount(static_cast<std::uint32_t>(grid.positions.size()));
    mesh->setVertices(copyToC(grid.positions));
    mesh->setFaceCount(static_cast<std::uint32_t>(grid.faces.size() / 3));
    mesh->setFaces(copyToC(grid.faces));
    const std::vector<std::uint32_t> absent(grid.faces.size(), kMorvexAbsentIndex);
    mesh->setNormals(copyToC(absent));
    mesh->setTextures(copyToC(absent));
    return mesh;
}

// Puts the grid's positions and triangles back into a mesh made by meshOf.
inline void restore(Morvex3DObject& mesh, const GridArrays& grid) {
    std::free(mesh.vertices());
    mesh.setVertices(copyToC(grid.positions));
    mesh.setVertexCount(static_cast<std::uint32_t>(grid.positions.size()));
    std::memcpy(mesh.faces(), grid.faces.data(), grid.faces.size() * sizeof(std::uint32_t));
}

// The library logs every step of some operations; a benchmark drops the lines.
inline void silenceLog() {
    morvex::setLogHandler([](std::string_view, void*) {});
}

// The vertex count and the time per vertex, in the benchmark's report.
inline void reportVertices(benchmark::State& state, std::size_t vertices) {
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["per_vertex"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
