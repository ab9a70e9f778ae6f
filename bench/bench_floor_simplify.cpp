// simplify against meshoptimizer's exact vertex remap, the fastest peer, on
// grids whose quads share no vertices (every interior grid point is held by
// four vertices), at about 2,000, 60,000, 1,000,000 and 6,000,000 corners.
// Both get the same positions and triangles; simplify's are put back,
// untimed, before every run of either. The log lines are dropped.
#include <benchmark/benchmark.h>

#include <vector>

#include <meshoptimizer.h>

#include "GridMesh.h"
#include "testsupport/LogCapture.h"
#include "Interleaved.h"

namespace {

void BM_simplifyAgainstRemap(benchmark::State& state) {
    const LogSilencer silence;
    const GridArrays grid = gridMesh(static_cast<std::uint32_t>(state.range(0)), true);
    auto mesh = meshOf(grid);
    std::vector<unsigned> remap(grid.positions.size());
    std::size_t distinct = 0;
    interleaved::compare(
        state, double(grid.faces.size()), [&] { restore(*mesh, grid); },
        [&] {
            mesh->simplify();
            benchmark::DoNotOptimize(mesh->vertexCount());
        },
        [&] {
            distinct = meshopt_generateVertexRemap(remap.data(), grid.faces.data(), grid.faces.size(),
                                                   grid.positions.data(), grid.positions.size(),
                                                   sizeof(Morvex3DVector3));
            benchmark::DoNotOptimize(remap.data());
        });
    if (mesh->vertexCount() != distinct) state.SkipWithError("simplify and the remap disagree");
}
// n x n quads: 6 n^2 corners.
BENCHMARK(BM_simplifyAgainstRemap)->Arg(18)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_simplifyAgainstRemap)->Arg(100)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_simplifyAgainstRemap)->Arg(408)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_simplifyAgainstRemap)->Arg(1000)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
