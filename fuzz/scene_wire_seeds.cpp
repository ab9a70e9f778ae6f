// Writes the seed files of fuzz_scene_wire into the folder given as the one
// argument: the wire forms of the smaller corpus files as Assimp reads them
// in process, and of hand-built scenes (testsupport/FbxSceneBytes.h) from
// fixed pseudo-random steps, which hold what files never give (every
// attribute kind, layer modes outside the enumerations, NaN, transforms from
// their parts, deep chains, takes with curve trees).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "reader/AssimpSceneReader.h"
#include "reader/SceneWire.h"
#include "testsupport/FbxSceneBytes.h"
#include "testsupport/FuzzSupport.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ModelCorpus.h"

using namespace morvex::fbx;

namespace {

constexpr std::size_t kMaxSeedBytes = 48 * 1024;

bool save(const std::filesystem::path& path, const KFbxScene& scene) {
    std::vector<unsigned char> bytes(wireSize(scene));
    if (bytes.size() > kMaxSeedBytes) return true;  // too big to mutate well
    writeScene(scene, bytes.data());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = seedFolder(argc, argv);
    LogSilencer quiet;
    loadFBXFile(nullptr);
    KFbxSdkManager* manager = SDKManager;
    if (!manager) return 1;
    for (const std::string& path : corpusFiles({"fbx", "obj", "dae", "dxf"})) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string extension = path.substr(path.find_last_of('.') + 1);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        KFbxScene* scene = KFbxScene::Create(manager, "");
        std::string error;
        LeftOutFaces leftOut;
        if (scene && readSceneWithAssimp(bytes.data(), bytes.size(), path, extension.c_str(), *scene, leftOut, error) &&
            !save(folder / ("seed_" + corpusCaseName(path)), *scene)) {
            std::fprintf(stderr, "cannot write the seed of %s\n", path.c_str());
            return 1;
        }
        if (scene) scene->Destroy(false, false);
    }
    std::uint32_t state = 12345;
    for (int s = 0; s < 24; ++s) {
        std::vector<std::uint8_t> steps(200 + 40 * s);
        for (std::uint8_t& b : steps) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(state >> 24);
        }
        Bytes in(steps.data(), steps.size());
        in.next<std::uint8_t>();  // the depth byte of fuzz_fbx_scenes
        const fbxbytes::DecodedScene decoded = fbxbytes::decodeScene(in, manager);
        KFbxScene* scene = KFbxScene::Create(manager, "");
        if (!scene || !decoded.root || !scene->GetRootNode()->AddChild(decoded.root)) return 1;
        if (!save(folder / ("seed_built_" + std::to_string(s)), *scene)) {
            std::fprintf(stderr, "cannot write a seed\n");
            return 1;
        }
        scene->Destroy(false, false);
    }
    return 0;
}
