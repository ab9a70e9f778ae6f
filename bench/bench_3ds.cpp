// The 3DS loader against lib3ds' own load alone and against Assimp's 3DS
// import, on the same files: the largest 3DS model of assimp-testmodels
// and a generated file of two object nodes with about 100,000 faces.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"
#include "testsupport/ThreeDSFixture.h"

namespace {

// lib3ds counts points and faces in 16 bits, so the large file holds two
// meshes of 49,928 faces each.
const std::string& generatedFile() {
    static const std::string path = [] {
        const std::string file = "/tmp/morvex_bench_3ds_" + std::to_string(getpid()) + ".3ds";
        FixtureNode left = fixtureNode(LIB3DS_OBJECT_NODE, "left", 0);
        left.instance = "left";
        left.positions = {{-200, 0, 0}};
        left.scales = {{1, 1, 1}};
        left.rotation = FixtureRotation{{0, 0, 1}, 0.3f};
        FixtureNode right = left;
        right.name = right.instance = "right";
        right.id = 1;
        right.positions = {{200, 0, 0}};
        if (!saveFixtureFile(file, {gridFixtureMesh("left", 158), gridFixtureMesh("right", 158)},
                             {left, right}))
            std::fprintf(stderr, "could not write %s\n", file.c_str());
        std::atexit([] { std::remove(generatedFile().c_str()); });
        return file;
    }();
    return path;
}

// The largest 3DS model of assimp-testmodels, or nothing.
std::string largestModel() {
    std::string largest;
    std::uintmax_t size = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/usr/share/assimp/models/3DS", error)) {
        const std::string extension = entry.path().extension().string();
        if ((extension == ".3ds" || extension == ".3DS") && entry.file_size() > size) {
            size = entry.file_size();
            largest = entry.path().string();
        }
    }
    return largest;
}

const std::string& pathOf(int which) {
    static const std::string model = largestModel();
    return which == 0 ? generatedFile() : model;
}

bool usable(benchmark::State& state, const std::string& path) {
    state.SetLabel(path == generatedFile() ? "generated, 99856 faces"
                                           : std::filesystem::path(path).filename().string());
    if (path.empty()) state.SkipWithError("assimp-testmodels is not installed");
    return !path.empty();
}

void BM_load3DSFile(benchmark::State& state) {
    const std::string& path = pathOf(static_cast<int>(state.range(0)));
    if (!usable(state, path)) return;
    const LogSilencer silence;
    for (auto _ : state) {
        auto meshes = morvex::adopt(load3DSFile(path.c_str()));
        benchmark::DoNotOptimize(meshes.get());
    }
}

void BM_lib3ds_file_load(benchmark::State& state) {
    const std::string& path = pathOf(static_cast<int>(state.range(0)));
    if (!usable(state, path)) return;
    for (auto _ : state) {
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        benchmark::DoNotOptimize(file);
        lib3ds_file_free(file);
    }
}

void BM_AssimpReadFile(benchmark::State& state) {
    const std::string& path = pathOf(static_cast<int>(state.range(0)));
    if (!usable(state, path)) return;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        benchmark::DoNotOptimize(scene);
    }
}

}  // namespace

// Argument 0: the generated file; 1: the largest model of assimp-testmodels.
BENCHMARK(BM_load3DSFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lib3ds_file_load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssimpReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
