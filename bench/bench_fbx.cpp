// The FBX path, loadFBXFile, with Assimp in its reader process, against
// Assimp's own import of the same files in process (Assimp::Importer::
// ReadFile), interleaved in each iteration: with no post-processing, which
// is the parse our load is built on (the floor), and with
// aiProcess_JoinIdenticalVertices | aiProcess_Triangulate, which is what a
// user of Assimp calls to get indexed triangles as we give them. On every
// model of assimp-testmodels that gives 10,000 triangles or more and on
// generated OBJ grids of about 10,000, 100,000 and 1,000,000 triangles. The
// log goes to a handler that drops it.
//
// Counters: ours_ms, flags0_ms, join_tri_ms (per load, the mean over the
// iterations), vs_flags0 and vs_join_tri (our total time over theirs),
// ns_per_triangle (ours); vs_flags0_median and vs_join_tri_median, the
// median over the rounds of our time over theirs in the same round, which
// the machine's drift between rounds leaves alone: the figure to judge a
// change by; and in_process_ms and vs_in_process: the same load with Assimp
// in process, as it was before the reader, which shows what the process
// costs.
//
// The reader's own cost: its start-up (a load that starts a reader against
// one that finds it idle, startup_ms) and what a load of a small file pays
// for the process (against the same import, dump, search and conversion in
// process: added_us and the ratio).
//
// Then the numbering of control points alone, on the corners of the 100,000
// triangle grid as Assimp hands them over: ours, meshoptimizer's vertex remap
// (the peer, and the reference of the tests), and a bare pass over the same
// streams (the floor), interleaved; vs_meshopt and vs_floor are our time over
// theirs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <meshoptimizer.h>

#include <MorvexCore/MorvexCore.h>

#include "Interleaved.h"
#include "reader/AssimpSceneReader.h"
#include "reader/CornerMerge.h"

#include "testsupport/LogCapture.h"
#include "testsupport/ModelCorpus.h"
#include "testsupport/ModelTexts.h"

namespace {

// An OBJ grid of n x n squares, two triangles each, with a UV and a normal
// per vertex (a gentle wave, so that normals differ).
std::string writeGrid(int n) {
    const std::string path = "/tmp/morvex_bench_fbx_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".obj";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return {};
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const double h = 0.1 * ((x * 7 + y * 3) % 11);
            std::fprintf(file, "v %d %d %.3f\nvt %.6f %.6f\nvn 0 %.3f 1\n", x, y, h, double(x) / n, double(y) / n, h);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, d, d,
                         d, a, a, a, d, d, d, c, c, c);
        }
    std::fclose(file);
    return path;
}

struct Grids {
    std::string paths[3];
    Grids() : paths{writeGrid(71), writeGrid(224), writeGrid(707)} {}
    ~Grids() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};

const Grids& grids() {
    static const Grids made;
    return made;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// What loadFBXFile did with Assimp in process: the import into a scene, the
// dump, the search and the conversion.
morvex::Ref<MorvexMeshArray> loadInProcess(const std::string& path, const char* extension) {
    const auto bytes = morvex::readWholeFile(path.c_str());
    morvex::fbx::KFbxScene* scene = morvex::fbx::KFbxScene::Create(SDKManager, "");
    morvex::fbx::LeftOutFaces leftOut;
    std::string error;
    morvex::Ref<MorvexMeshArray> meshes;
    if (bytes && scene &&
        morvex::fbx::readSceneWithAssimp(bytes->data(), bytes->size(), path, extension, *scene, leftOut, error)) {
        dumpNodes(scene->GetRootNode(), 0);
        meshes = morvex::make<MorvexMeshArray>();
        searchForMeshes(scene->GetRootNode(), meshes.get(), 0);
    }
    if (scene) scene->Destroy(false, false);
    return meshes;
}

// The tests' small texts, by argument: OBJ, COLLADA, DXF, ASCII FBX.
void compare(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("no such file (is assimp-testmodels installed?)");
        return;
    }
    const LogSilencer silence;
    std::string extension = std::filesystem::path(path).extension().string().substr(1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto ourLoad = [&] { return morvex::adopt(loadFBXFile(path.c_str())); };
    const auto assimpLoad = [&](unsigned flags) {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(importer.ReadFile(path, flags));
    };
    const unsigned joinTriangulate = aiProcess_JoinIdenticalVertices | aiProcess_Triangulate;
    // The four loads: ours, Assimp's with no post-processing and with
    // joining and triangulation, and ours with Assimp in process.
    const auto run = [&](unsigned which) {
        if (which == 0) benchmark::DoNotOptimize(ourLoad().get());
        if (which == 1) assimpLoad(0);
        if (which == 2) assimpLoad(joinTriangulate);
        if (which == 3) benchmark::DoNotOptimize(loadInProcess(path, extension.c_str()).get());
    };
    // One round untimed, so that no load pays for the first touch of memory.
    const auto first = ourLoad();
    if (!first) {
        state.SkipWithError("the load failed");
        return;
    }
    std::uint64_t triangles = 0;
    for (const Morvex3DObject* mesh : *first) triangles += mesh->faceCount();
    for (unsigned which = 1; which < 4; ++which) run(which);
    // Each iteration runs the four loads, beginning with a different one
    // each time, so that none always follows the same other.
    double times[4] = {};
    std::vector<double> vsFlags0, vsJoinTriangulate;
    unsigned round = 0;
    for (auto _ : state) {
        double roundTimes[4];
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned which = (round + k) % 4;
            const auto start = std::chrono::steady_clock::now();
            run(which);
            roundTimes[which] = seconds(start, std::chrono::steady_clock::now());
            times[which] += roundTimes[which];
        }
        vsFlags0.push_back(roundTimes[0] / roundTimes[1]);
        vsJoinTriangulate.push_back(roundTimes[0] / roundTimes[2]);
        ++round;
    }
    const double ours = times[0], plain = times[1], joined = times[2], inProcess = times[3];
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1e3 * ours / n;
    state.counters["flags0_ms"] = 1e3 * plain / n;
    state.counters["join_tri_ms"] = 1e3 * joined / n;
    state.counters["in_process_ms"] = 1e3 * inProcess / n;
    state.counters["vs_flags0"] = ours / plain;
    state.counters["vs_join_tri"] = ours / joined;
    state.counters["vs_in_process"] = ours / inProcess;
    state.counters["vs_flags0_median"] = interleaved::median(vsFlags0);
    state.counters["vs_join_tri_median"] = interleaved::median(vsJoinTriangulate);
    state.counters["ns_per_triangle"] = triangles ? 1e9 * ours / n / static_cast<double>(triangles) : 0;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.SetLabel(std::filesystem::path(path).filename().string());
}

// The corpus models whose load gives at least this many triangles.
std::vector<std::string> largeModels(std::uint64_t triangles) {
    const LogSilencer silence;
    std::vector<std::string> large;
    for (const std::string& path : corpusFiles({"fbx", "obj", "dae", "dxf"})) {
        const auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
        std::uint64_t count = 0;
        if (meshes)
            for (const Morvex3DObject* mesh : *meshes) count += mesh->faceCount();
        if (count >= triangles) large.push_back(path);
    }
    return large;
}

struct SmallFile {
    static constexpr const char* kExtensions[] = {"obj", "dae", "dxf", "fbx"};
    const char* extension;
    std::string path;
    explicit SmallFile(int which = 0)
        : extension(kExtensions[which]),
          path("/tmp/morvex_bench_fbx_" + std::to_string(getpid()) + "_small." + extension) {
        const char* const texts[] = {modeltext::kObj, modeltext::kCollada, modeltext::kDxf, modeltext::kAsciiFbx};
        modeltext::writeText(path, texts[which]);
    }
    ~SmallFile() { std::remove(path.c_str()); }
};

// A load that starts its reader (each round asks for a memory limit of its
// own, which no idle reader has) against one that finds its reader idle.
void BM_ReaderStartUp(benchmark::State& state) {
    const SmallFile file;
    const LogSilencer silence;
    unsigned round = 0;
    const auto load = [&] { benchmark::DoNotOptimize(morvex::adopt(loadFBXFile(file.path.c_str())).get()); };
    const auto fresh = [&] {
        ::setenv("MORVEX_READER_MEMORY_MB", std::to_string(1024 + round++ % 4096).c_str(), 1);
        load();
    };
    const auto idle = [&] {
        ::setenv("MORVEX_READER_MEMORY_MB", "1023", 1);
        load();
    };
    idle();
    interleaved::compare(state, 1, interleaved::nothing, fresh, idle);
    ::unsetenv("MORVEX_READER_MEMORY_MB");
    state.counters["startup_ms"] = (state.counters["op_ns"] - state.counters["floor_ns"]) / 1e6;
}

// A small file through the reader (idle, once the first load started it)
// against the same work in process. Assimp's OBJ reader clears a 16 MiB
// buffer for every file, which the two processes then contend for in the
// caches; the other formats show the process's cost alone.
void BM_SmallFileOverhead(benchmark::State& state) {
    const SmallFile file(static_cast<int>(state.range(0)));
    const LogSilencer silence;
    const auto ours = [&] { benchmark::DoNotOptimize(morvex::adopt(loadFBXFile(file.path.c_str())).get()); };
    const auto inProcess = [&] { benchmark::DoNotOptimize(loadInProcess(file.path, file.extension).get()); };
    ours();
    inProcess();
    interleaved::compare(state, 1, interleaved::nothing, ours, inProcess);
    state.counters["added_us"] = (state.counters["op_ns"] - state.counters["floor_ns"]) / 1e3;
    state.SetLabel(file.extension);
}

void BM_GeneratedObj(benchmark::State& state) { compare(state, grids().paths[state.range(0)]); }

void BM_NumberCorners(benchmark::State& state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(grids().paths[1], 0);
    if (!scene || scene->mNumMeshes == 0 || !scene->mMeshes[0]->mNormals || !scene->mMeshes[0]->mTextureCoords[0]) {
        state.SkipWithError("the grid did not load");
        return;
    }
    const aiMesh& mesh = *scene->mMeshes[0];
    std::vector<std::uint32_t> corners;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        corners.insert(corners.end(), mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + mesh.mFaces[f].mNumIndices);
    const morvex::fbx::VertexStream ours[] = {
        {mesh.mVertices, 12, 12}, {mesh.mNormals, 12, 12}, {mesh.mTextureCoords[0], 8, 12}};
    const meshopt_Stream theirs[] = {
        {mesh.mVertices, 12, 12}, {mesh.mNormals, 12, 12}, {mesh.mTextureCoords[0], 8, 12}};
    std::vector<std::uint32_t> remap(mesh.mNumVertices), first(std::min<std::size_t>(corners.size(), mesh.mNumVertices));
    double times[3] = {};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::size_t distinct = 0;
        morvex::fbx::numberDistinctCorners(corners.data(), corners.size(), mesh.mNumVertices, ours, 3, remap.data(),
                                           first.data(), distinct);
        benchmark::DoNotOptimize(distinct);
        auto now = std::chrono::steady_clock::now();
        times[0] += seconds(start, now), start = now;
        benchmark::DoNotOptimize(meshopt_generateVertexRemapMulti(remap.data(), corners.data(), corners.size(),
                                                                  mesh.mNumVertices, theirs, 3));
        now = std::chrono::steady_clock::now();
        times[1] += seconds(start, now), start = now;
        // The floor: every corner's bytes read once, as the numbering must.
        std::uint32_t sum = 0;
        for (std::uint32_t v : corners) {
            std::uint32_t words[8];
            std::memcpy(words, &mesh.mVertices[v], 12);
            std::memcpy(words + 3, &mesh.mNormals[v], 12);
            std::memcpy(words + 6, &mesh.mTextureCoords[0][v], 8);
            for (std::uint32_t w : words) sum += w;
        }
        benchmark::DoNotOptimize(sum);
        times[2] += seconds(start, std::chrono::steady_clock::now());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = 1e6 * times[0] / n;
    state.counters["meshopt_us"] = 1e6 * times[1] / n;
    state.counters["floor_us"] = 1e6 * times[2] / n;
    state.counters["vs_meshopt"] = times[0] / times[1];
    state.counters["vs_floor"] = times[0] / times[2];
    state.counters["corners"] = static_cast<double>(corners.size());
}

}  // namespace

BENCHMARK(BM_ReaderStartUp)->Iterations(200);
// Argument: OBJ, COLLADA, DXF, ASCII FBX.
BENCHMARK(BM_SmallFileOverhead)->DenseRange(0, 3)->Iterations(2000);
// Argument: about 10,000, 100,000 and 1,000,000 triangles; rounds enough
// for a median (a round of the largest takes seconds).
BENCHMARK(BM_GeneratedObj)->Arg(0)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedObj)->Arg(1)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedObj)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberCorners)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const std::string& path : largeModels(10000))
        benchmark::RegisterBenchmark(("BM_CorpusModel/" + std::filesystem::path(path).filename().string()).c_str(),
                                     [path](benchmark::State& state) { compare(state, path); })
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
