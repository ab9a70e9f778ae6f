// The geometry converter's triangulation of one polygon, on outlines that
// make ear clipping work hard, from 1,000 to 1,000,000 corners: combs, wound
// spirals, noisy random outlines and (to 100,000 corners) random needles.
// Against its floor, interleaved: a bare pass that reads the corners and
// writes as many triangles (a fan). op_ns and floor_ns are per corner, ratio
// is ours over the floor.
//
// Then the load of an OBJ file whose only polygon has 100,000 corners
// (written here): loadFBXFile against Assimp's own import of it
// (Assimp::Importer::ReadFile, flags 0), interleaved, the log dropped; op_ns
// and floor_ns (Assimp) are per corner, ratio is ours over Assimp's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <MorvexCore/MorvexCore.h>

#include "Interleaved.h"
#include "platform/fbx/PolygonTriangulation.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PolygonShapes.h"

namespace {

using morvex::fbx::PolygonPoint;

std::vector<PolygonPoint> outline(const std::string& shape, int n) {
    if (shape == "comb") return polygon_shapes::comb<PolygonPoint>(n / 4);
    if (shape == "spiral") return polygon_shapes::spiral<PolygonPoint>(n);
    return polygon_shapes::randomStar<PolygonPoint>(n, shape == "noisy");
}

void triangulate(benchmark::State& state, const std::string& shape) {
    const std::vector<PolygonPoint> points = outline(shape, static_cast<int>(state.range(0)));
    std::vector<int> triangles;
    triangles.reserve(3 * points.size());
    const auto prepare = [&] { triangles.clear(); };
    const auto ours = [&] {
        morvex::fbx::triangulatePolygon(points, triangles);
        benchmark::DoNotOptimize(triangles.data());
    };
    const auto floor = [&] {
        double sum = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            sum += points[i].x + points[i].y + points[i].z;
            if (i + 2 < points.size())
                for (const std::size_t corner : {std::size_t{0}, i + 1, i + 2}) triangles.push_back(static_cast<int>(corner));
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(triangles.data());
    };
    interleaved::compare(state, static_cast<double>(points.size()), prepare, ours, floor);
}

// An OBJ file of the outline as one face; removed when the program ends.
struct PolygonFile {
    std::string path;
    explicit PolygonFile(const std::string& shape, int n)
        : path("/tmp/morvex_bench_triangulation_" + std::to_string(getpid()) + "_" + shape + ".obj") {
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (!file) {
            path.clear();
            return;
        }
        const std::vector<PolygonPoint> points = outline(shape, n);
        for (const PolygonPoint& p : points) std::fprintf(file, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
        std::fputc('f', file);
        for (std::size_t i = 1; i <= points.size(); ++i) std::fprintf(file, " %zu", i);
        std::fputc('\n', file);
        std::fclose(file);
    }
    ~PolygonFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

constexpr int kFileCorners = 100000;

void load(benchmark::State& state, const std::string& shape) {
    static std::vector<std::unique_ptr<PolygonFile>> files;
    files.push_back(std::make_unique<PolygonFile>(shape, kFileCorners));
    const std::string& path = files.back()->path;
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const LogSilencer silence;
    bool loaded = true;
    const auto ours = [&] {
        const auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
        loaded = loaded && meshes && meshes->count() == 1 && (*meshes)[0]->faceCount() == kFileCorners - 2;
    };
    const auto assimp = [&] {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(importer.ReadFile(path, 0));
    };
    interleaved::compare(state, kFileCorners, interleaved::nothing, ours, assimp);
    if (!loaded) state.SkipWithError("the load did not give one mesh of n - 2 triangles");
}

void registerAll() {
    for (const char* shape : {"comb", "spiral", "noisy", "needles"})
        for (const int n : {1000, 10000, 100000, 1000000}) {
            if (std::string(shape) == "needles" && n > 100000) continue;  // some 35 s a run
            benchmark::RegisterBenchmark((std::string("triangulate/") + shape).c_str(), triangulate, std::string(shape))
                ->Arg(n)
                ->Iterations(std::max(3, 2000000 / n))
                ->Unit(benchmark::kMillisecond);
        }
    for (const char* shape : {"comb", "spiral", "noisy"})
        benchmark::RegisterBenchmark((std::string("load_100000_corners/") + shape).c_str(), load, std::string(shape))
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
}

const bool registered = (registerAll(), true);

}  // namespace
