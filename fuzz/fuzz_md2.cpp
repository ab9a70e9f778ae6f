// libFuzzer target over the MD2 reader: any bytes, as a file on disk (the
// reader takes a path). Besides the sanitizers' findings, a loaded model
// that breaks the mesh array's promises stops the run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"

namespace {

const std::string& scratchPath() {
    static const std::string path = "/tmp/fuzz_md2_" + std::to_string(::getpid()) + ".md2";
    return path;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LogSilencer silence;
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (!file) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) return 0;

    auto meshes = morvex::adopt(loadMD2File(scratchPath().c_str()));
    if (!meshes) return 0;
    check(meshes->count() != 0);
    const std::uint32_t faceCount = meshes->objectAtIndex(0)->faceCount();
    for (Morvex3DObject* mesh : *meshes) {
        check(mesh->faceCount() == faceCount && mesh->normalVertexCount() == 162);
        for (std::size_t i = 0; i < 3 * std::size_t{faceCount}; ++i) {
            check(mesh->faces()[i] < mesh->vertexCount());
            check(mesh->textures()[i] < mesh->textureVertexCount());
            check(mesh->normals()[i] < mesh->normalVertexCount());
        }
    }
    return 0;
}
