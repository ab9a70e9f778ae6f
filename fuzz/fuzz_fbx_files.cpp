// Fuzz target over the whole FBX path, loadFBXFile, as a host runs it: the
// first byte of each input picks the format (obj, fbx, dae, dxf, by its value
// modulo 4), the rest is the file, written to a file of that extension for
// every run. Nothing is kept out: Assimp reads in the scene reader's process,
// so its crashes, hangs and runaway allocations are import errors here.
// Those are counted by class, from the "Error Importing Scene: %s" lines,
// and printed at exit; a reader's answer that our decoder refuses, or a
// reader that cannot start, is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <MorvexCore/importers/FBXLoader.h>
#include <MorvexCore/platform/Log.h>
#include <MorvexCore/platform/Ref.h>

#include "testsupport/MeshChecks.h"

namespace {

const char* const kExtensions[] = {"obj", "fbx", "dae", "dxf"};

std::string folder;
std::map<std::string, unsigned long> failures;  // by class
unsigned long loaded = 0;

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The class of an import error: the reader's death by signal, its
// deadline, its memory limit, or Assimp's refusal.
void countFailure(std::string_view message, void*) {
    constexpr std::string_view kImportError = "Error Importing Scene: ";
    if (!startsWith(message, kImportError)) return;
    const std::string_view error = message.substr(kImportError.size());
    if (startsWith(error, "the reader's reply does not add up") ||
        error.find(" cannot start: ") != std::string_view::npos) {
        std::fprintf(stderr, "fuzz_fbx_files: %.*s\n", static_cast<int>(error.size()), error.data());
        std::abort();  // ours: the real reader's answers always decode
    }
    std::string kind = "Assimp refused the file";
    if (startsWith(error, "the reader stopped on this file")) kind = std::string(error);
    if (startsWith(error, "the reader took longer than")) kind = "the reader took too long";
    if (startsWith(error, "the file needs more memory")) kind = "the reader ran out of memory";
    ++failures[kind];
}

bool writeAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == size;
}

void finish() {
    std::fprintf(stderr, "fuzz_fbx_files: %lu inputs loaded; import errors by class:\n", loaded);
    for (const auto& [kind, count] : failures) std::fprintf(stderr, "  %8lu  %s\n", count, kind.c_str());
    for (const char* extension : kExtensions) std::remove((folder + "/input." + extension).c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_fbx_files.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    // Inputs of fuzzing size read in milliseconds: a reader still busy after
    // 5 s hangs. Several fuzzing jobs share the machine's memory.
    ::setenv("MORVEX_READER_TIMEOUT", "5", 0);
    ::setenv("MORVEX_READER_MEMORY_MB", "2048", 0);
    morvex::setLogHandler(&countFailure);
    std::atexit(&finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % 4];
    const std::string path = folder + "/input." + extension;
    if (!writeAll(path, data + 1, size - 1)) std::abort();
    const int liveBefore = SDKManager ? SDKManager->GetLiveObjectCount() : 0;
    auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
    if (meshes) {
        ++loaded;
        for (const Morvex3DObject* mesh : *meshes)
            if (firstIndexOutsidePool(*mesh)) std::abort();  // our promise, broken
    }
    // A load leaves no scene object behind.
    if (SDKManager && SDKManager->GetLiveObjectCount() != liveBefore) std::abort();
    return 0;
}
