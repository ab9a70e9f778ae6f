// Fuzz target: each input is a 3DS file for load3DSFile. lib3ds reads by
// path, so the input goes into one memory file that is rewritten for every
// run and opened through /proc/self/fd.
//
// lib3ds 1.3 is old code that crashes and leaks on some malformed files, and
// it is a dependency we do not patch. Two narrow measures keep its own
// faults from hiding ours:
// - its leaks are suppressed by module (no allocation of ours is ever made
//   below a lib3ds frame);
// - each input is first read by lib3ds alone in a forked child; inputs on
//   which lib3ds' own load crashes or hangs are counted and kept out. Our code
//   never runs in the child, so every finding of ours still shows.
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <lib3ds/file.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FuzzSupport.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshChecks.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:lib3ds-1.so\n"; }

namespace {

int memoryFile = -1;
std::string memoryPath;
KeptOutInputs keptOut;

void reportKeptOut() { keptOut.print("fuzz_3ds", "lib3ds' own load"); }

// True when lib3ds alone loads and frees the file without crashing or
// hanging, whatever it makes of it.
bool lib3dsSurvives() {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        quietProbeChild();
        // lib3ds reads a file of fuzzing size in well under a millisecond;
        // a load still running after 50 milliseconds of processor time is a
        // hang. Processor time, not wall time, so that a busy machine does
        // not turn slow loads into hangs.
        const itimerval limit{{0, 0}, {0, 50000}};
        setitimer(ITIMER_PROF, &limit, nullptr);
        if (Lib3dsFile* file = lib3ds_file_load(memoryPath.c_str())) lib3ds_file_free(file);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    keptOut.count(status);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memoryFile = memfd_create("fuzz_3ds", 0);
    if (memoryFile < 0) std::abort();
    memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
    static const LogSilencer silence;  // for the whole run
    std::atexit(&reportKeptOut);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(memoryFile, 0) != 0) std::abort();
    if (size && pwrite(memoryFile, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    if (!lib3dsSurvives()) return 0;
    auto meshes = morvex::adopt(load3DSFile(memoryPath.c_str()));
    if (meshes)
        for (const Morvex3DObject* mesh : *meshes)
            if (firstIndexOutsidePool(*mesh)) std::abort();  // our promise, broken
    return 0;
}
