// Corners per second of plain and blended drawing of a 100,000-triangle mesh,
// through a table whose entries do nothing (the cost of the drawing's own
// loop) and through Mesa's software renderer, headless.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <MorvexCore/MorvexCore.h>
#include <MorvexCore/mesh/MeshPools.h>

#include "testhost/HeadlessGLContext.h"

namespace {

constexpr std::uint32_t kTriangles = 100'000;

// A wavy grid of 250 x 200 squares (two triangles each) in the unit square,
// with a normal and a texture coordinate per grid point; phase moves the waves.
morvex::Ref<Morvex3DObject> grid(float phase, bool withNormals) {
    constexpr std::uint32_t columns = 250, rows = 200, points = (columns + 1) * (rows + 1);
    // The index pools are sized from kTriangles but filled by the loops over rows and columns, so
    // the two must agree: 2 * 250 * 200 = 100,000. Changing only one of them stops the build here
    // instead of writing past a pool or leaving part of it unset.
    static_assert(2 * columns * rows == kTriangles);
    const std::size_t corners = 3 * std::size_t{kTriangles};
    morvex::MeshPools pools;
    if (!morvex::allocatePool(pools.vertices, points) ||
        !morvex::allocatePool(pools.textureVertices, points) ||
        !morvex::allocatePool(pools.normalVertices, points) ||
        !morvex::allocatePool(pools.faces, corners) ||
        !morvex::allocatePool(pools.textures, corners) ||
        !morvex::allocatePool(pools.normals, corners))
        std::abort();
    Morvex3DVector3* positions = pools.vertices.get();
    Morvex3DVector3* coordinates = pools.textureVertices.get();
    Morvex3DVector3* normalPool = pools.normalVertices.get();
    // Both loops include their upper limit because a row of 250 squares has 251 grid points. That
    // makes 251 * 201 = 50,451 points, with s and t running from 0 to 1 and positions from -1 to 1
    // in x and y.
    for (std::uint32_t r = 0; r <= rows; ++r)
        for (std::uint32_t c = 0; c <= columns; ++c) {
            const float s = float(c) / columns, t = float(r) / rows;
            const std::uint32_t i = r * (columns + 1) + c;
            positions[i] = {2 * s - 1, 2 * t - 1, 0.1f * std::sin(10 * s + phase)};
            coordinates[i] = {s, t, 0};
            // Not scaled to unit length: the length varies between 1 and the square root of 2.
            normalPool[i] = {-std::cos(10 * s + phase), 0, 1};
        }
    std::uint32_t* faces = pools.faces.get();
    std::size_t k = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            // The square at row 0, column 0 has i = 0 and up = 251, giving triangles 0, 1, 252 and
            // 0, 252, 251. They share the diagonal from i to up + 1 and wind the same way.
            const std::uint32_t i = r * (columns + 1) + c, up = i + columns + 1;
            for (std::uint32_t corner : {i, i + 1, up + 1, i, up + 1, up}) faces[k++] = corner;
        }
    // Each grid point has one entry at the same index in all three pools, so one index list serves
    // for positions, texture coordinates and normals.
    std::copy(faces, faces + corners, pools.textures.get());
    std::copy(faces, faces + corners, pools.normals.get());
    // Only the first corner's normal index becomes absent; the other indices and the normal pool
    // stay filled.
    if (!withNormals) pools.normals[0] = kMorvexAbsentIndex;

    pools.vertexCount = points;
    pools.textureVertexCount = points;
    pools.normalVertexCount = points;
    pools.faceCount = kTriangles;
    return morvex::meshFromPools(pools);
}

class NullContext : public morvex::RenderingContext {
public:
    const morvex::GLContextRecord* CGLContextObj() override { return &record_; }

private:
    template <class Signature>
    struct Nothing;
    // Splits a signature into its arguments so that call gets exactly those types after the
    // context handle. For void(float, float) it is call(GLContextHandle, float, float).
    template <class... Args>
    struct Nothing<void(Args...)> {
        static void call(morvex::GLContextHandle, Args...) {}
    };
#define NOTHING_ENTRY(member, function, signature) Nothing<signature>::call,
    // The list macro expands to one do-nothing function per entry point, in list order. The null
    // handle is harmless because none of these functions reads its arguments.
    morvex::GLContextRecord record_{nullptr, {MORVEX_GL_ENTRY_POINTS(NOTHING_ENTRY)}};
#undef NOTHING_ENTRY
};

// The real renderer, made once: a small framebuffer, so that the figures
// show the cost of streaming the corners more than that of filling pixels.
HeadlessGLContext* softwareRenderer() {
    // Made on the first call and kept until the process exits. A failed creation is kept too, so
    // later calls return null again without another try.
    static std::unique_ptr<HeadlessGLContext> gl = HeadlessGLContext::create(64, 64);
    return gl.get();
}

enum class Drawing { Plain, PlainWithoutNormals, Blended };

void draw(benchmark::State& state, Drawing drawing, morvex::RenderingContext* context,
          bool finish) {
    // Both meshes are built before the timed loop, and b is built even when only a is drawn. They
    // differ in phase but have the same faces, so their corners correspond when blended.
    auto a = grid(0, drawing != Drawing::PlainWithoutNormals);
    auto b = grid(1, true);
    for (auto _ : state) {
        if (drawing == Drawing::Blended)
            a->blendedRenderOnContext(context, b.get(), 0.5);
        else
            a->renderOnContext(context);
        // OpenGL may queue commands and return early, so waiting here brings the rendering itself
        // into the measured time. The null table passes false, as it needs no real OpenGL context.
        if (finish) glFinish();
    }
    // kIsRate divides the total by the elapsed time. Ten iterations count as 10 * 3 * 100,000 =
    // 3,000,000 corners.
    state.counters["corners/s"] =
        benchmark::Counter(double(state.iterations()) * 3 * kTriangles, benchmark::Counter::kIsRate);
}

void BM_nullTable(benchmark::State& state, Drawing drawing) {
    auto context = morvex::make<NullContext>();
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
