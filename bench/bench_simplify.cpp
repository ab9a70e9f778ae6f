// Vertex merging on grids whose quads share no vertices, so that every
// interior grid point is held by four vertices: the library's simplify, the
// plain comparison of all pairs (small sizes only, for the growth),
// meshoptimizer's exact vertex remap and Assimp's join-identical-vertices
// step, on the same positions and triangles. n = 408 is about one million
// corners and 167,000 distinct positions.
#include <benchmark/benchmark.h>

#include <vector>

#include <assimp/postprocess.h>
#include <meshoptimizer.h>

#include "testsupport/AssimpScene.h"
#include "GridMesh.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ReferenceAlgorithms.h"

namespace {

template <class Simplify>
void runSimplify(benchmark::State& state, Simplify simplify) {
    const LogSilencer silence;  // the operation logs every step
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), true);
    auto mesh = meshOf(grid);
    for (auto _ : state) {
        state.PauseTiming();
        restore(*mesh, grid);
        state.ResumeTiming();
        simplify(*mesh);
        benchmark::DoNotOptimize(mesh->vertexCount());
    }
    state.counters["distinct"] = mesh->vertexCount();
    reportVertices(state, grid.positions.size());
}

void BM_simplify(benchmark::State& state) {
    runSimplify(state, [](Morvex3DObject& mesh) { mesh.simplify(); });
}
BENCHMARK(BM_simplify)->Arg(50)->Arg(158)->Arg(408)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_simplifyPlain(benchmark::State& state) {
    runSimplify(state, [](Morvex3DObject& mesh) { referenceSimplify(mesh); });
}
BENCHMARK(BM_simplifyPlain)->Arg(12)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// The remap table alone, and the whole weld: remap, index and vertex buffers.
void runMeshopt(benchmark::State& state, bool remapBuffers) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), true);
    std::vector<unsigned> remap(grid.positions.size()), indices(grid.faces.size());
    std::vector<Morvex3DVector3> positions(grid.positions.size());
    std::size_t distinct = 0;
    for (auto _ : state) {
        distinct = meshopt_generateVertexRemap(remap.data(), grid.faces.data(), grid.faces.size(),
                                               grid.positions.data(), grid.positions.size(),
                                               sizeof(Morvex3DVector3));
        if (remapBuffers) {
            meshopt_remapIndexBuffer(indices.data(), grid.faces.data(), grid.faces.size(), remap.data());
            meshopt_remapVertexBuffer(positions.data(), grid.positions.data(), grid.positions.size(),
                                      sizeof(Morvex3DVector3), remap.data());
        }
        benchmark::DoNotOptimize(remap.data());
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["distinct"] = static_cast<double>(distinct);
    reportVertices(state, grid.positions.size());
}

void BM_meshoptRemap(benchmark::State& state) { runMeshopt(state, false); }
BENCHMARK(BM_meshoptRemap)->Arg(50)->Arg(158)->Arg(408)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_meshoptWeld(benchmark::State& state) { runMeshopt(state, true); }
BENCHMARK(BM_meshoptWeld)->Arg(50)->Arg(158)->Arg(408)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_assimpJoinIdenticalVertices(benchmark::State& state) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), true);
    unsigned distinct = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto importer = importGrid(grid);
        state.ResumeTiming();
        const aiScene* scene = importer->ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
        distinct = scene ? scene->mMeshes[0]->mNumVertices : 0;
        state.PauseTiming();
        importer.reset();
        state.ResumeTiming();
    }
    state.counters["distinct"] = distinct;
    reportVertices(state, grid.positions.size());
}
BENCHMARK(BM_assimpJoinIdenticalVertices)->Arg(50)->Arg(158)->Arg(408)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
