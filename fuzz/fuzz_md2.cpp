// libFuzzer target over the MD2 reader: any bytes, as a file (the reader
// takes a path). The input goes into one memory file that is rewritten for
// every run and opened through /proc/self/fd, so no run touches the disk.
// Besides the sanitizers' findings, a loaded model that breaks the mesh
// array's promises stops the run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"

namespace {

int memoryFile = -1;
std::string memoryPath;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memoryFile = memfd_create("fuzz_md2", 0);
    check(memoryFile >= 0);
    memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
    static const LogSilencer silence;  // for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(ftruncate(memoryFile, 0) == 0);
    check(size == 0 || pwrite(memoryFile, data, size, 0) == static_cast<ssize_t>(size));

    auto meshes = morvex::adopt(loadMD2File(memoryPath.c_str()));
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
