// Fuzz target: each input is a 3DS file for load3DSFile, which runs its whole
// path on it in this process: the read, the check, lib3ds' read from memory
// and the conversion. Nothing is kept out and no leak is suppressed, so
// anything lib3ds mishandles on a file that passed the check is a finding.
// The loader takes a path, so the input goes into one memory file that is
// rewritten for every run and opened through /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/LogCapture.h"
#include "testsupport/MeshChecks.h"

namespace {

int memoryFile = -1;
std::string memoryPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memoryFile = memfd_create("fuzz_3ds", 0);
    if (memoryFile < 0) std::abort();
    memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
    static const LogSilencer silence;  // for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(memoryFile, 0) != 0) std::abort();
    if (size && pwrite(memoryFile, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    auto meshes = morvex::adopt(load3DSFile(memoryPath.c_str()));
    if (meshes)
        for (const Morvex3DObject* mesh : *meshes)
            if (firstIndexOutsidePool(*mesh)) std::abort();  // our promise, broken
    return 0;
}
