// loadMD2File against Assimp's MD2 import of the same files, as time per
// frame: our reader builds every frame of the file in one call, Assimp
// builds one keyframe per import. Files: sydney.md2 from assimp-testmodels
// (when installed) and a generated model of 200 frames of 2,000 vertices.
//
// Each file runs twice, the allocator set alike for both readers. First with
// glibc's initial thresholds held fixed: the pages of a freed result go back
// to the kernel, so every iteration pays for fresh pages (most of the time
// on a VM). Then with freed memory kept in the process, which measures the
// readers' own work. (Left to adapt, glibc keeps Assimp's small per-import
// blocks but hands back our reader's large result, which mixes the two.)
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <cstdio>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"
#include "testsupport/MD2Writer.h"

namespace {

struct Model {
    std::string path;
    std::uint32_t frames = 0;
};

// The generated model, written once and removed at exit.
const Model& generatedModel() {
    static const struct Generated : Model {
        Generated() {
            path = "/tmp/bench_md2_" + std::to_string(::getpid()) + ".md2";
            frames = 200;
            if (!writeFile(path, md2Bytes(md2RingModel(frames, 2000)))) path.clear();
        }
        ~Generated() { std::remove(path.c_str()); }
    } model;
    return model;
}

const Model& sydneyModel() {
    static const Model model{"/usr/share/assimp/models/MD2/sydney.md2", 198};
    return model;
}

const Model& modelFor(const benchmark::State& state) {
    return state.range(0) == 0 ? sydneyModel() : generatedModel();
}

// Argument 1: 0 for glibc's initial thresholds, 1 to keep freed memory.
void setAllocator(const benchmark::State& state) {
    const bool keep = state.range(1) != 0;
    mallopt(M_TRIM_THRESHOLD, keep ? 1 << 30 : 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, keep ? 32 * 1024 * 1024 : 128 * 1024);
}

bool usable(benchmark::State& state, const Model& model) {
    if (!model.path.empty() && ::access(model.path.c_str(), R_OK) == 0) return true;
    state.SkipWithError(("no file " + model.path).c_str());
    return false;
}

void perFrame(benchmark::State& state, std::uint32_t framesPerIteration) {
    state.counters["time_per_frame"] =
        benchmark::Counter(framesPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

void BM_loadMD2File(benchmark::State& state) {
    const Model& model = modelFor(state);
    if (!usable(state, model)) return;
    setAllocator(state);
    const LogSilencer silence;
    for (auto _ : state) {
        auto meshes = morvex::adopt(loadMD2File(model.path.c_str()));
        benchmark::DoNotOptimize(meshes.get());
        if (!meshes || meshes->count() != model.frames) state.SkipWithError("load failed");
    }
    perFrame(state, model.frames);
}

void BM_assimpMD2(benchmark::State& state) {
    const Model& model = modelFor(state);
    if (!usable(state, model)) return;
    setAllocator(state);
    Assimp::Importer importer;  // Assimp logs nothing without a logger
    std::uint32_t frame = 0;
    for (auto _ : state) {
        importer.SetPropertyInteger(AI_CONFIG_IMPORT_MD2_KEYFRAME, static_cast<int>(frame));
        frame = (frame + 1) % model.frames;
        const aiScene* scene = importer.ReadFile(model.path, 0);
        benchmark::DoNotOptimize(scene);
        if (!scene || scene->mNumMeshes == 0) state.SkipWithError("import failed");
    }
    perFrame(state, 1);
}

// Arguments: the file (0 sydney.md2, 1 the generated model), then whether
// freed memory stays in the process.
BENCHMARK(BM_loadMD2File)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_assimpMD2)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
