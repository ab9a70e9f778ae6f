// What the fuzz targets and their seed programs share: the seed folder from
// the command line, and the probe children in which a dependency reads an
// input alone, so that inputs on which it crashes or hangs can be kept out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The folder named by a seeds program's one argument, created; exits with a
// usage line when there is no such argument.
inline std::filesystem::path seedFolder(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        std::exit(2);
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    return folder;
}

// In a probe child: die at once and quietly, since the fuzzer's own crash
// and timeout handling would record the dependency's failure as a finding.
// SIGPROF (a processor-time limit the child sets) ends a hang.
inline void quietProbeChild() {
    __sanitizer_set_death_callback(nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPROF}) sigaction(sig, &plain, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
}

// Inputs kept out, by what the dependency did on them.
struct KeptOutInputs {
    unsigned long crashed = 0, hung = 0, reported = 0;

    // Counts a probe child that ended with status by how it ended.
    void count(int status) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPROF)
            ++hung;
        else if (WIFSIGNALED(status))
            ++crashed;
        else
            ++reported;
    }
    void print(const char* target, const char* what) const {
        std::fprintf(stderr,
                     "%s: inputs kept out because %s failed on them: %lu crashed, %lu hung, "
                     "%lu stopped by a sanitizer\n",
                     target, what, crashed, hung, reported);
    }
};
