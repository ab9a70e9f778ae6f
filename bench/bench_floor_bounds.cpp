// calculateBounds against its floor: a bare loop that keeps the running
// minimum and maximum of the same floats in local variables, with the same
// strict comparisons, over one million random positions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include <MorvexCore/MorvexCore.h>

#include "Interleaved.h"

namespace {

constexpr std::uint32_t kPositions = 1'000'000;

// The generator has a fixed seed and braces evaluate their items left to right, so every run
// measures the same positions, with x, y and z drawn in that order.
morvex::Ref<Morvex3DObject> randomMesh(std::uint32_t count) {
    auto mesh = morvex::make<Morvex3DObject>();
    auto* vertices = static_cast<Morvex3DVector3*>(std::malloc(count * sizeof(Morvex3DVector3)));
    std::mt19937 random(42);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    for (std::uint32_t i = 0; i < count; ++i)
        vertices[i] = {coordinate(random), coordinate(random), coordinate(random)};
    mesh->setVertexCount(count);
    mesh->setVertices(vertices);
    return mesh;
}

struct Box {
    Morvex3DVector3 min, max;
};

// The box starts at the first position, which is read unconditionally, so count must be at least
// 1. The strict comparisons leave the box alone on equal values, and a NaN after the first
// position is passed over because it compares false. For x values 3, -2, 5 the range goes from [3,
// 3] to [-2, 3] to [-2, 5].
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

void BM_calculateBounds(benchmark::State& state) {
    auto mesh = randomMesh(kPositions);
    Box box{};
    interleaved::compare(
        state, kPositions, interleaved::nothing,
        [&] {
            mesh->calculateBounds();
            benchmark::DoNotOptimize(mesh->getMaxBound()->x);
        },
        [&] {
            // Handing the whole box to DoNotOptimize makes all six results count as used.
            // Otherwise the compiler could drop the loop.
            box = minMaxLoop(mesh->vertices(), mesh->vertexCount());
            benchmark::DoNotOptimize(box);
        });
}
BENCHMARK(BM_calculateBounds)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
