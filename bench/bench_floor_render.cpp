// Plain and blended drawing against their floors, through a table of entry
// points that do nothing, so that only the drawing's own loop is measured.
// Each floor is the bare loop that makes the same calls per corner with the
// same arguments: the plain floors pass the pool entries that the indices
// name, the blended floor makes the same interpolation of normal and
// position but does not scale the normal back to unit length.
#include <benchmark/benchmark.h>

#include <MorvexCore/MorvexCore.h>

#include "DrawingFloors.h"
#include "GridMesh.h"
#include "Interleaved.h"

namespace {

// A grid mesh of 2 n^2 triangles with a texture coordinate and a normal per
// grid point, indexed like the positions; phase turns the normals.
morvex::Ref<Morvex3DObject> drawingMesh(std::uint32_t n, float phase, bool withNormals) {
    const GridArrays grid = gridMesh(n, false);
    std::vector<Morvex3DVector3> coordinates, normalPool;
    for (const Morvex3DVector3& p : grid.positions) {
        coordinates.push_back({p.x, p.y, 0});
        normalPool.push_back({-std::cos(10 * p.x + phase), 0.3f * std::sin(7 * p.y + phase), 1});
    }
    auto mesh = meshOf(grid);
    mesh->setTextureVertexCount(static_cast<std::uint32_t>(coordinates.size()));
    mesh->setTextureVertices(copyToC(coordinates));
    mesh->setNormalVertexCount(static_cast<std::uint32_t>(normalPool.size()));
    mesh->setNormalVertices(copyToC(normalPool));
    std::free(mesh->textures());
    std::free(mesh->normals());
    mesh->setTextures(copyToC(grid.faces));
    std::vector<std::uint32_t> normals = grid.faces;
    if (!withNormals) normals[0] = kMorvexAbsentIndex;
    mesh->setNormals(copyToC(normals));
    return mesh;
}

constexpr std::uint32_t kGrid = 224;  // 100,352 triangles

std::size_t cornersOf(const Morvex3DObject& mesh) { return 3 * std::size_t{mesh.faceCount()}; }

void BM_plainDrawing(benchmark::State& state) {
    auto context = makeNullContext();
    auto mesh = drawingMesh(kGrid, 0, true);
    interleaved::compare(
        state, double(cornersOf(*mesh)), interleaved::nothing,
        [&] { mesh->renderOnContext(context.get()); }, [&] { plainFloor(context.get(), *mesh); });
}
BENCHMARK(BM_plainDrawing)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_plainDrawingWithoutNormals(benchmark::State& state) {
    auto context = makeNullContext();
    auto mesh = drawingMesh(kGrid, 0, false);
    interleaved::compare(
        state, double(cornersOf(*mesh)), interleaved::nothing,
        [&] { mesh->renderOnContext(context.get()); },
        [&] { plainFloorWithoutNormals(context.get(), *mesh); });
}
BENCHMARK(BM_plainDrawingWithoutNormals)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_blendedDrawing(benchmark::State& state) {
    auto context = makeNullContext();
    auto a = drawingMesh(kGrid, 0, true), b = drawingMesh(kGrid, 1, true);
    interleaved::compare(
        state, double(cornersOf(*a)), interleaved::nothing,
        [&] { a->blendedRenderOnContext(context.get(), b.get(), 0.5); },
        [&] { blendedFloor(context.get(), *a, *b, 0.5); });
}
BENCHMARK(BM_blendedDrawing)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
