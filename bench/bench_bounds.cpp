// Bounds and normalisation on a mesh of one million positions, and
// calculateBounds against its floor: a bare loop that keeps the running
// minimum and maximum of the same floats in local variables, with the same
// strict comparisons, interleaved with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

#include "Interleaved.h"

namespace {

constexpr std::uint32_t kPositions = 1'000'000;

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

struct Box {
    Morvex3DVector3 min, max;
};

Box minMaxLoop(const Morvex3DVector3* p, std::uint32_t count) {
    Box box{p[0], p[0]};
    for (std::uint32_t i = 1; i < count; ++i) {
        if (p[i].x > box.max.x) box.max.x = p[i].x;
        if (p[i].y > box.max.y) box.max.y = p[i].y;
        if (p[i].z > box.max.z) box.max.z = p[i].z;
        if (box.min.x > p[i].x) box.min.x = p[i].x;
        if (box.min.y > p[i].y) box.min.y = p[i].y;
        if (box.min.z > p[i].z) box.min.z = p[i].z;
    }
    return box;
}

void BM_calculateBoundsAgainstFloor(benchmark::State& state) {
    auto mesh = randomMesh(kPositions);
    Box box{};
    interleaved::compare(
        state, kPositions, interleaved::nothing,
        [&] {
            mesh->calculateBounds();
            benchmark::DoNotOptimize(mesh->getMaxBound()->x);
        },
        [&] {
            box = minMaxLoop(mesh->vertices(), mesh->vertexCount());
            benchmark::DoNotOptimize(box);
        });
}
BENCHMARK(BM_calculateBoundsAgainstFloor)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_normalize(benchmark::State& state) {
    auto mesh = randomMesh(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        mesh->normalize();
        benchmark::DoNotOptimize(mesh->vertices()[0].x);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_normalize)->Arg(kPositions)->Unit(benchmark::kMillisecond);

}  // namespace
