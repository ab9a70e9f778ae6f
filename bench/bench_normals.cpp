// Normal smoothing on grids whose quads share their grid points: the
// library's smoothNormals after calculateNormals, the plain scan of every
// corner per vertex (small sizes only, for the growth), and Assimp's
// smooth-normal generation on the same triangles (one vertex per corner, as
// that step expects). n = 100, 316 and 1000 are about 10,000, 100,000 and
// 1,000,000 vertices; n = 408 is about one million corners.
#include <benchmark/benchmark.h>

#include <assimp/postprocess.h>

#include "testsupport/AssimpScene.h"
#include "GridMesh.h"
#include "testsupport/ReferenceAlgorithms.h"

namespace {

template <class Smooth>
void runSmooth(benchmark::State& state, Smooth smooth) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), false);
    auto mesh = meshOf(grid);
    mesh->calculateNormals();
    const std::size_t corners = grid.faces.size();
    const std::vector<std::uint32_t> flatIndices(mesh->normals(), mesh->normals() + corners);
    const std::vector<Morvex3DVector3> flatPool(mesh->normalVertices(), mesh->normalVertices() + corners);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(mesh->normals(), flatIndices.data(), corners * sizeof(std::uint32_t));
        std::memcpy(mesh->normalVertices(), flatPool.data(), corners * sizeof(Morvex3DVector3));
        state.ResumeTiming();
        smooth(*mesh);
        benchmark::DoNotOptimize(mesh->normalVertices()[0].x);
    }
    reportVertices(state, grid.positions.size());
}

void BM_smoothNormals(benchmark::State& state) {
    runSmooth(state, [](Morvex3DObject& mesh) { mesh.smoothNormals(); });
}
BENCHMARK(BM_smoothNormals)->Arg(100)->Arg(316)->Arg(408)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_smoothNormalsPlain(benchmark::State& state) {
    runSmooth(state, [](Morvex3DObject& mesh) { referenceSmoothNormals(mesh); });
}
BENCHMARK(BM_smoothNormalsPlain)->Arg(10)->Arg(31)->Arg(100)->Unit(benchmark::kMillisecond);

// Face normals and smoothing together, the work Assimp's step does.
void BM_calculateAndSmoothNormals(benchmark::State& state) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), false);
    auto mesh = meshOf(grid);
    for (auto _ : state) {
        mesh->calculateNormals();
        mesh->smoothNormals();
        benchmark::DoNotOptimize(mesh->normalVertices()[0].x);
    }
    reportVertices(state, grid.positions.size());
}
BENCHMARK(BM_calculateAndSmoothNormals)->Arg(100)->Arg(316)->Arg(408)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_assimpGenSmoothNormals(benchmark::State& state) {
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), false);
    const GridArrays perCorner = unjoined(grid);
    for (auto _ : state) {
        state.PauseTiming();
        auto importer = importGrid(perCorner);
        state.ResumeTiming();
        const aiScene* scene = importer->ApplyPostProcessing(aiProcess_GenSmoothNormals);
        benchmark::DoNotOptimize(scene);
        state.PauseTiming();
        importer.reset();
        state.ResumeTiming();
    }
    reportVertices(state, grid.positions.size());
}
BENCHMARK(BM_assimpGenSmoothNormals)->Arg(100)->Arg(316)->Arg(408)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
