// calculateNormals and smoothNormals against their floor: a loop that only
// reads each corner's position and writes one normal per corner, on grids
// whose quads share their grid points (about 60,000 and 1,000,000 corners).
// smoothNormals starts every run from the flat normals of calculateNormals,
// put back untimed.
#include <benchmark/benchmark.h>

#include "GridMesh.h"
#include "Interleaved.h"

namespace {

void positionPerCorner(Morvex3DObject& mesh) {
    const Morvex3DVector3* positions = mesh.vertices();
    const std::uint32_t* faces = mesh.faces();
    Morvex3DVector3* pool = mesh.normalVertices();
    for (std::size_t c = 0, corners = 3 * std::size_t{mesh.faceCount()}; c < corners; ++c)
        pool[c] = positions[faces[c]];
    benchmark::ClobberMemory();
}

void BM_calculateNormals(benchmark::State& state) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), false);
    auto mesh = meshOf(grid);
    mesh->calculateNormals();
    interleaved::compare(
        state, double(grid.faces.size()), interleaved::nothing,
        [&] {
            mesh->calculateNormals();
            benchmark::ClobberMemory();
        },
        [&] { positionPerCorner(*mesh); });
}
BENCHMARK(BM_calculateNormals)->Arg(100)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_calculateNormals)->Arg(408)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_smoothNormals(benchmark::State& state) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), false);
    auto mesh = meshOf(grid);
    mesh->calculateNormals();
    const NormalsSnapshot flat(*mesh);
    interleaved::compare(
        state, double(grid.faces.size()), [&] { flat.restore(*mesh); },
        [&] {
            mesh->smoothNormals();
            benchmark::ClobberMemory();
        },
        [&] { positionPerCorner(*mesh); });
}
BENCHMARK(BM_smoothNormals)->Arg(100)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_smoothNormals)->Arg(408)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
