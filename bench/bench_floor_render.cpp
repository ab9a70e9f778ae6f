// Plain and blended drawing against their floors, through a table of entry
// points that do nothing, so that only the drawing's own loop is measured.
// Each floor is the bare loop that makes the same calls per corner with the
// same arguments: the plain floors pass the pool entries that the indices
// name, the blended floor makes the same interpolation of normal and
// position but does not scale the normal back to unit length.
#include <benchmark/benchmark.h>

#include <MorvexCore/MorvexCore.h>

#include "DrawingFloors.h"
#include "Interleaved.h"

namespace {

std::size_t cornersOf(const Morvex3DObject& mesh) { return 3 * std::size_t{mesh.faceCount()}; }

void BM_plainDrawing(benchmark::State& state) {
    auto context = makeNullContext();
    auto mesh = drawingGrid(0, true);
    interleaved::compare(
        state, double(cornersOf(*mesh)), interleaved::nothing,
        [&] { mesh->renderOnContext(context.get()); }, [&] { plainFloor(context.get(), *mesh); });
}
BENCHMARK(BM_plainDrawing)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_plainDrawingWithoutNormals(benchmark::State& state) {
    auto context = makeNullContext();
    auto mesh = drawingGrid(0, false);
    interleaved::compare(
        state, double(cornersOf(*mesh)), interleaved::nothing,
        [&] { mesh->renderOnContext(context.get()); },
        [&] { plainFloorWithoutNormals(context.get(), *mesh); });
}
BENCHMARK(BM_plainDrawingWithoutNormals)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_blendedDrawing(benchmark::State& state) {
    auto context = makeNullContext();
    auto a = drawingGrid(0, true), b = drawingGrid(1, true);
    interleaved::compare(
        state, double(cornersOf(*a)), interleaved::nothing,
        [&] { a->blendedRenderOnContext(context.get(), b.get(), 0.5); },
        [&] { blendedFloor(context.get(), *a, *b, 0.5); });
}
BENCHMARK(BM_blendedDrawing)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
