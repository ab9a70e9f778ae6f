// Corners per second of plain and blended drawing of a 100,000-triangle mesh,
// through a table whose entries do nothing (the cost of the drawing's own
// loop) and through Mesa's software renderer, headless.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <memory>

#include <MorvexCore/MorvexCore.h>

#include "DrawingFloors.h"
#include "testhost/HeadlessGLContext.h"

namespace {

constexpr std::uint32_t kTriangles = kDrawingGridTriangles;

// The real renderer, made once: a small framebuffer, so that the figures
// show the cost of streaming the corners more than that of filling pixels.
HeadlessGLContext* softwareRenderer() {
    static std::unique_ptr<HeadlessGLContext> gl = HeadlessGLContext::create(64, 64);
    return gl.get();
}

enum class Drawing { Plain, PlainWithoutNormals, Blended };

void draw(benchmark::State& state, Drawing drawing, morvex::RenderingContext* context,
          bool finish) {
    auto a = drawingGrid(0, drawing != Drawing::PlainWithoutNormals);
    auto b = drawingGrid(1, true);
    for (auto _ : state) {
        if (drawing == Drawing::Blended)
            a->blendedRenderOnContext(context, b.get(), 0.5);
        else
            a->renderOnContext(context);
        if (finish) glFinish();
    }
    state.counters["corners/s"] =
        benchmark::Counter(double(state.iterations()) * 3 * kTriangles, benchmark::Counter::kIsRate);
}

void BM_nullTable(benchmark::State& state, Drawing drawing) {
    auto context = makeNullContext();
    draw(state, drawing, context.get(), false);
}

void BM_softwareRenderer(benchmark::State& state, Drawing drawing) {
    HeadlessGLContext* gl = softwareRenderer();
    if (!gl) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    draw(state, drawing, gl->renderingContext(), true);
}

BENCHMARK_CAPTURE(BM_nullTable, plain, Drawing::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nullTable, plainWithoutNormals, Drawing::PlainWithoutNormals)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nullTable, blended, Drawing::Blended)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_softwareRenderer, plain, Drawing::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_softwareRenderer, plainWithoutNormals, Drawing::PlainWithoutNormals)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_softwareRenderer, blended, Drawing::Blended)->Unit(benchmark::kMillisecond);

}  // namespace
