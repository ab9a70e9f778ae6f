// simplify against meshoptimizer, the fastest peer, on two kinds of grid:
// quads that share no vertices (every interior grid point is held by four
// vertices) and an indexed grid whose vertices are all distinct, as the
// loaders make them. Warm: interleaved in one process, hundreds of runs, so
// that scratch memory comes back from the allocator; simplify's positions
// and triangles are put back, untimed, before every run of either. Once:
// each run in a fresh process on a mesh it has just made, as a host calls it
// right after loading, so that every scratch page is touched for the first
// time. The log lines are dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <meshoptimizer.h>

#include <MorvexCore/platform/CBuffer.h>

#include "GridMesh.h"
#include "testsupport/LogCapture.h"
#include "Interleaved.h"
#include "OneShot.h"

namespace {

GridArrays gridOf(const benchmark::State& state) {
    return gridMesh(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
}

// How many of entries 0 ... count - 1 the indices below count name.
std::uint32_t countUsed(const std::uint32_t* indices, std::size_t corners, std::uint32_t count,
                        unsigned char* flags) {
    std::memset(flags, 0, count);
    for (std::size_t c = 0; c < corners; ++c)
        if (indices[c] < count) flags[indices[c]] = 1;
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < count; ++i) used += flags[i];
    return used;
}

// meshoptimizer's whole weld of a mesh's positions in its fastest form: the
// remap, the new corner indices, the compacted positions, and the counting
// of the used normal and texture entries that simplify also does. Every
// buffer is the weld's own, allocated as it goes, as simplify's are.
struct Weld {
    morvex::CBuffer<unsigned> remap, indices;
    morvex::CBuffer<Morvex3DVector3> positions;
    std::size_t distinct = 0;
    std::uint32_t usedNormals = 0, usedTextures = 0;
};

Weld weld(const Morvex3DObject& mesh) {
    const std::size_t corners = 3 * std::size_t{mesh.faceCount()}, count = mesh.vertexCount();
    Weld w;
    w.remap = morvex::allocateBuffer<unsigned>(count);
    w.indices = morvex::allocateBuffer<unsigned>(corners);
    w.distinct = meshopt_generateVertexRemap(w.remap.get(), mesh.faces(), corners, mesh.vertices(), count,
                                             sizeof(Morvex3DVector3));
    meshopt_remapIndexBuffer(w.indices.get(), mesh.faces(), corners, w.remap.get());
    w.positions = morvex::allocateBuffer<Morvex3DVector3>(w.distinct);
    meshopt_remapVertexBuffer(w.positions.get(), mesh.vertices(), count, sizeof(Morvex3DVector3),
                              w.remap.get());
    const std::uint32_t normalCount = mesh.normalVertexCount(), textureCount = mesh.textureVertexCount();
    auto flags = morvex::allocateBuffer<unsigned char>(std::max({normalCount, textureCount, 1u}));
    w.usedNormals = countUsed(mesh.normals(), corners, normalCount, flags.get());
    w.usedTextures = countUsed(mesh.textures(), corners, textureCount, flags.get());
    return w;
}

// Warm: simplify against peer, interleaved in one process.
template <class Peer>
void warm(benchmark::State& state, Peer peer) {
    const LogSilencer silence;
    const GridArrays grid = gridOf(state);
    auto mesh = meshOf(grid), input = meshOf(grid);
    std::size_t distinct = 0;
    interleaved::compare(
        state, double(grid.faces.size()), [&] { restore(*mesh, grid); },
        [&] {
            mesh->simplify();
            benchmark::DoNotOptimize(mesh->vertexCount());
        },
        [&] { distinct = peer(*input); });
    if (mesh->vertexCount() != distinct) state.SkipWithError("simplify and its peer disagree");
}

// The remap table alone, the part of the weld that finds the equal positions.
void BM_simplifyAgainstRemap(benchmark::State& state) {
    std::vector<unsigned> remap(gridOf(state).positions.size());
    warm(state, [&remap](const Morvex3DObject& mesh) {
        const std::size_t distinct =
            meshopt_generateVertexRemap(remap.data(), mesh.faces(), 3 * std::size_t{mesh.faceCount()},
                                        mesh.vertices(), mesh.vertexCount(), sizeof(Morvex3DVector3));
        benchmark::DoNotOptimize(remap.data());
        return distinct;
    });
}
// n x n quads: 6 n^2 corners; argument 1 is 1 for quads that share no vertices.
BENCHMARK(BM_simplifyAgainstRemap)->Args({18, 1})->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_simplifyAgainstRemap)->Args({100, 1})->Args({100, 0})->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_simplifyAgainstRemap)->Args({408, 1})->Args({408, 0})->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_simplifyAgainstRemap)->Args({1000, 1})->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_simplifyAgainstWeld(benchmark::State& state) {
    warm(state, [](const Morvex3DObject& mesh) {
        const Weld w = weld(mesh);
        benchmark::DoNotOptimize(w.positions.get());
        return w.distinct;
    });
}
BENCHMARK(BM_simplifyAgainstWeld)->Args({100, 1})->Args({100, 0})->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_simplifyAgainstWeld)->Args({408, 1})->Args({408, 0})->Iterations(30)->Unit(benchmark::kMillisecond);

// Once, in a fresh process each: both sides make their own copy of the grid
// there first, so that their input is as warm as a mesh just loaded.
void BM_simplifyOnceAgainstWeld(benchmark::State& state) {
    const LogSilencer silence;
    const GridArrays grid = gridOf(state);
    oneshot::compare(
        state, double(grid.faces.size()),
        [&grid] {
            auto mesh = meshOf(grid);
            return [mesh] {
                mesh->simplify();
                return double(mesh->vertexCount());
            };
        },
        [&grid] {
            auto mesh = meshOf(grid);
            return [mesh, w = Weld()]() mutable {
                w = weld(*mesh);
                return double(w.distinct);
            };
        });
}
BENCHMARK(BM_simplifyOnceAgainstWeld)->ArgsProduct({{100, 408}, {1, 0}})->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
