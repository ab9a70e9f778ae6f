// Bounds and normalisation on a mesh of one million positions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

namespace {

// Fills only the vertex pool, so the mesh has positions but no triangles. The fixed seed gives
// every run the same positions, and the braced list draws x, y and z in that order.
morvex::Ref<Morvex3DObject> randomMesh(std::uint32_t count) {
    morvex::MeshPools pools;
    if (!morvex::allocatePool(pools.vertices, count)) std::abort();
    Morvex3DVector3* vertices = pools.vertices.get();
    std::mt19937 random(42);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    for (std::uint32_t i = 0; i < count; ++i)
        vertices[i] = {coordinate(random), coordinate(random), coordinate(random)};
    pools.vertexCount = count;
    return morvex::meshFromPools(pools);
}

void BM_calculateBounds(benchmark::State& state) {
    auto mesh = randomMesh(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        mesh->calculateBounds();
        // Uses a result of the call, so that the compiler can't discard the work being timed.
        benchmark::DoNotOptimize(mesh->getMaxBound()->x);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_calculateBounds)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The mesh is built once and not restored between iterations, so each pass after the first starts
// from whatever the previous one left.
void BM_normalize(benchmark::State& state) {
    auto mesh = randomMesh(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        mesh->normalize();
        benchmark::DoNotOptimize(mesh->vertices()[0].x);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_normalize)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
