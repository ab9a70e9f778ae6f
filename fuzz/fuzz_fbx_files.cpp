// Fuzz target over the whole FBX path, loadFBXFile: the first byte of each
// input picks the format (obj, fbx, dae, dxf, by its value modulo 4), the rest
// is the file, written to a file of that extension for every run.
//
// Assimp is a dependency we do not patch, and it crashes or hangs on some
// malformed files. Each input is first read by Assimp alone, as our reader
// hands it over (nothing, when our check in front of Assimp refuses the
// input), in a child process; inputs on which that read crashes or hangs are
// counted and kept out (and saved to $MORVEX_FUZZ_KEPT_OUT when it
// is set). Our code never runs in the child, so every finding of ours still
// shows.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <MorvexCore/importers/FBXLoader.h>
#include <MorvexCore/platform/Log.h>
#include <MorvexCore/platform/Ref.h>

#include "reader/AssimpInputCheck.h"
#include "reader/AssimpNoFiles.h"
#include "testsupport/FuzzSupport.h"
#include "testsupport/MeshChecks.h"

// Assimp leaks on some malformed files; no allocation of ours is ever made
// below an Assimp frame. A small quarantine keeps the process small, so that
// forking for every input stays cheap.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

const char* const kExtensions[] = {"obj", "fbx", "dae", "dxf"};

std::string folder;
KeptOutInputs keptOut;

void silent(std::string_view, void*) {}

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

void keepOut(const std::uint8_t* data, std::size_t size) {
    const char* where = std::getenv("MORVEX_FUZZ_KEPT_OUT");
    if (!where) return;
    ::mkdir(where, 0700);
    const std::size_t hash = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(data), size));
    char name[32];
    std::snprintf(name, sizeof name, "/%016zx", hash);
    writeAll(std::string(where) + name, data, size);
}

// Reads the inputs with Assimp alone, as our reader hands them over, in a
// child that serves one input after another (a fork per input would cost
// more than the read): the child gets a format number, reads the input file
// of that extension and answers one byte. A child that crashes or hangs is
// replaced for the next input; one that served many is too, since Assimp's
// leaks pile up in it.
class AssimpProbe {
public:
    // True when Assimp read the input file of that format, whatever it made
    // of it, without crashing or hanging.
    bool survives(unsigned char format) {
        if (child_ > 0 && served_ >= 1000) stop();
        if (child_ <= 0 && !start()) return false;
        unsigned char answer = 0;
        if (retried([&] { return ::write(request_, &format, 1); }) == 1 &&
            retried([&] { return ::read(answer_, &answer, 1); }) == 1) {
            ++served_;
            return true;
        }
        kill(child_, SIGKILL);  // when it is still there
        int status = 0;
        while (waitpid(child_, &status, 0) < 0) {
        }
        close();
        keptOut.count(status);
        return false;
    }

    void stop() {
        if (child_ <= 0) return;
        close();  // the child reads the end of its requests and exits
        int status = 0;
        while (waitpid(child_, &status, 0) < 0) {
        }
    }

private:
    // The fuzzer's alarm interrupts system calls every second.
    template <class Call>
    static ssize_t retried(Call call) {
        ssize_t n;
        do n = call();
        while (n < 0 && errno == EINTR);
        return n;
    }

    bool start() {
        int requests[2], answers[2];
        if (pipe2(requests, O_CLOEXEC) != 0) return false;
        if (pipe2(answers, O_CLOEXEC) != 0) {
            ::close(requests[0]), ::close(requests[1]);
            return false;
        }
        child_ = fork();
        if (child_ == 0) {
            ::close(requests[1]), ::close(answers[0]);
            serve(requests[0], answers[1]);
        }
        ::close(requests[0]), ::close(answers[1]);
        request_ = requests[1], answer_ = answers[0], served_ = 0;
        if (child_ < 0) close();
        return child_ > 0;
    }

    [[noreturn]] static void serve(int requests, int answers) {
        quietProbeChild();
        unsigned char format = 0;
        std::vector<unsigned char> bytes;
        while (retried([&] { return ::read(requests, &format, 1); }) == 1) {
            const char* extension = kExtensions[format % 4];
            bytes.clear();
            if (std::FILE* file = std::fopen((folder + "/input." + extension).c_str(), "rb")) {
                unsigned char block[4096];
                for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
                    bytes.insert(bytes.end(), block, block + n);
                std::fclose(file);
            }
            // Assimp reads an input of fuzzing size in milliseconds; two
            // seconds of processor time (not wall time, so that a busy
            // machine does not make hangs) is a hang.
            const itimerval limit{{0, 0}, {2, 0}}, off{};
            setitimer(ITIMER_PROF, &limit, nullptr);
            if (!bytes.empty() && !morvex::fbx::assimpMishandles(bytes.data(), bytes.size(), extension)) {
                Assimp::Importer importer;
                morvex::fbx::configureAssimpImporter(importer);
                importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, extension);
            }
            setitimer(ITIMER_PROF, &off, nullptr);
            if (retried([&] { return ::write(answers, &format, 1); }) != 1) break;
        }
        _exit(0);
    }

    void close() {
        if (request_ >= 0) ::close(request_);
        if (answer_ >= 0) ::close(answer_);
        request_ = answer_ = -1;
        child_ = -1;
    }

    pid_t child_ = -1;
    int request_ = -1, answer_ = -1;
    unsigned served_ = 0;
};

AssimpProbe probe;

void finish() {
    probe.stop();
    keptOut.print("fuzz_fbx_files", "Assimp's own read");
    for (const char* extension : kExtensions) std::remove((folder + "/input." + extension).c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_fbx_files.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    std::signal(SIGPIPE, SIG_IGN);  // a probe child that died closes its pipe
    morvex::setLogHandler(&silent);
    std::atexit(&finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % 4];
    const std::string path = folder + "/input." + extension;
    if (!writeAll(path, data + 1, size - 1)) std::abort();
    if (!probe.survives(data[0] % 4)) {
        keepOut(data, size);
        return 0;
    }
    const int liveBefore = SDKManager ? SDKManager->GetLiveObjectCount() : 0;
    auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
    if (meshes)
        for (const Morvex3DObject* mesh : *meshes)
            if (firstIndexOutsidePool(*mesh)) std::abort();  // our promise, broken
    // A load leaves no scene object behind.
    if (SDKManager && SDKManager->GetLiveObjectCount() != liveBefore) std::abort();
    return 0;
}
