// The 3DS loader against lib3ds' own load alone and against Assimp's 3DS
// import, on the same files: the largest 3DS model of assimp-testmodels
// and a generated file of two object nodes with about 100,000 faces.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"
#include "testsupport/ThreeDSFixture.h"

namespace {

// lib3ds counts points and faces in 16 bits, so the large file holds two
// meshes of 49,928 faces each. The file goes with its name, when the static
// is destroyed at exit.
class GeneratedFile {
public:
    GeneratedFile() : path_("/tmp/morvex_bench_3ds_" + std::to_string(getpid()) + ".3ds") {
        FixtureNode left = fixtureNode(LIB3DS_OBJECT_NODE, "left", 0);
        left.instance = "left";
        left.positions = {{-200, 0, 0}};
        left.scales = {{1, 1, 1}};
        left.rotation = FixtureRotation{{0, 0, 1}, 0.3f};
        FixtureNode right = left;
        right.name = right.instance = "right";
        right.id = 1;
        right.positions = {{200, 0, 0}};
        if (!saveFixtureFile(path_, {gridFixtureMesh("left", 158), gridFixtureMesh("right", 158)},
                             {left, right}))
            std::fprintf(stderr, "could not write %s\n", path_.c_str());
    }
    ~GeneratedFile() { std::remove(path_.c_str()); }
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

const std::string& generatedFile() {
    static const GeneratedFile file;
    return file.path();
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

// The loader and lib3ds' own load alone, interleaved on the same file, each
// timed on its own; the counters give their ratio and the ratio to the floor,
// reading the file's bytes into memory. glibc's thresholds are fixed first
// (left to move, they follow whatever ran before): argument 1 is 0 for its
// initial thresholds, where every large buffer is fresh pages, and 1 to keep
// freed memory, as a client that keeps its meshes sees it.
void BM_load3DSFileOverLib3ds(benchmark::State& state) {
    const std::string& path = pathOf(static_cast<int>(state.range(0)));
    if (!usable(state, path)) return;
    const bool keep = state.range(1) != 0;
    mallopt(M_TRIM_THRESHOLD, keep ? 1 << 30 : 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, keep ? 32 * 1024 * 1024 : 128 * 1024);
    const LogSilencer silence;
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{}, floor{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto meshes = morvex::adopt(load3DSFile(path.c_str()));
        benchmark::DoNotOptimize(meshes.get());
        const auto t1 = Clock::now();
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        benchmark::DoNotOptimize(file);
        lib3ds_file_free(file);
        const auto t2 = Clock::now();
        auto bytes = morvex::readWholeFile(path.c_str());
        benchmark::DoNotOptimize(bytes);
        const auto t3 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        floor += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ours/lib3ds"] = double(ours.count()) / double(theirs.count());
    state.counters["ours/floor"] = double(ours.count()) / double(floor.count());
}

}  // namespace

// Argument 0: the generated file; 1: the largest model of assimp-testmodels.
// The ratio comes first, before the others have moved glibc's thresholds.
BENCHMARK(BM_load3DSFileOverLib3ds)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load3DSFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lib3ds_file_load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssimpReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
