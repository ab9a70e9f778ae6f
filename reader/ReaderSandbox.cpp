#include "ReaderSandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "SceneReaderChannel.h"

namespace morvex::fbx {

namespace {

// The channel, a request's file and answer memfd, and room for one more.
constexpr rlim_t kOpenFiles = 8;

void limit(int resource, rlim_t value) noexcept {
    const rlimit both{value, value};
    ::setrlimit(resource, &both);
}

#ifdef MORVEX_READER_UNDER_ASAN
// The bytes of private writable mappings, the sanitizer's shadow among them.
rlim_t dataSegmentNow() noexcept {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmData: %llu kB", &kib) == 1) break;
    std::fclose(status);
    return static_cast<rlim_t>(kib) * 1024;
}
#endif

void limitMemory(std::uint64_t bytes) noexcept {
#ifdef MORVEX_READER_UNDER_ASAN
    // The shadow's reservation fills most of the address space, so only the
    // data segment can be limited, above what it holds now.
    limit(RLIMIT_DATA, dataSegmentNow() + static_cast<rlim_t>(bytes));
#else
    limit(RLIMIT_AS, static_cast<rlim_t>(bytes));
#endif
}

void allow(scmp_filter_ctx filter, int call) noexcept { seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); }

// The call only with argument number argument equal to value.
void allowWhen(scmp_filter_ctx filter, int call, unsigned argument, scmp_datum_t value) noexcept {
    scmp_arg_cmp equal{};
    equal.arg = argument;
    equal.op = SCMP_CMP_EQ;
    equal.datum_a = value;
    seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, 1, &equal);
}

// Everything else ends the reader with SIGSYS: a call outside the list is
// either a path that the corpus never takes or code that is not Assimp's.
// Under AddressSanitizer it fails with EPERM instead: the sanitizer's
// reports look for files and terminals, and must go on to their end.
void filterSystemCalls() noexcept {
#ifdef MORVEX_READER_UNDER_ASAN
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
#else
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
#endif
    if (!filter) return;
    // The channel.
    allowWhen(filter, SCMP_SYS(recvmsg), 0, kReaderChannelFd);
    allowWhen(filter, SCMP_SYS(sendmsg), 0, kReaderChannelFd);
    // Memory.
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(brk),
                           SCMP_SYS(madvise)})
        allow(filter, call);
    // The answer's memfd: shrunk and sealed; the request's descriptors closed.
    allow(filter, SCMP_SYS(ftruncate));
    allowWhen(filter, SCMP_SYS(fcntl), 1, F_ADD_SEALS);
    allow(filter, SCMP_SYS(close));
    // Assimp's failed assertions and glibc's heap checks print to standard
    // error, which is closed, before abort().
    allowWhen(filter, SCMP_SYS(write), 0, STDERR_FILENO);
    allowWhen(filter, SCMP_SYS(writev), 0, STDERR_FILENO);
    // The idle reader's wait for the next request before it gives back
    // memory (a poll grants nothing: the channel is all it holds).
    allow(filter, SCMP_SYS(poll));
    allow(filter, SCMP_SYS(ppoll));
    // Threads' waits, clocks, the end, and abort() raising its signal on
    // the reader itself.
    for (const int call : {SCMP_SYS(futex), SCMP_SYS(clock_gettime), SCMP_SYS(rt_sigreturn), SCMP_SYS(exit),
                           SCMP_SYS(exit_group), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(rt_sigprocmask)})
        allow(filter, call);
    allowWhen(filter, SCMP_SYS(tgkill), 0, static_cast<scmp_datum_t>(::getpid()));
#ifdef MORVEX_READER_UNDER_ASAN
    // The sanitizer's reports (to a closed descriptor) and their way out,
    // and its test of whether memory can be read (it writes the memory into
    // a pipe of its own).
    for (const int call : {SCMP_SYS(write), SCMP_SYS(read), SCMP_SYS(pipe2), SCMP_SYS(rt_sigaction),
                           SCMP_SYS(sched_yield), SCMP_SYS(sigaltstack), SCMP_SYS(prctl)})
        allow(filter, call);
#endif
    seccomp_load(filter);  // refused by some kernels: the limits still hold
    seccomp_release(filter);
}

}  // namespace

void enterSandbox(std::uint64_t memoryLimit) noexcept {
    ::close_range(kReaderChannelFd + 1, ~0u, 0);
    for (int fd = 0; fd < kReaderChannelFd; ++fd) ::close(fd);
    limitMemory(memoryLimit);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_NOFILE, kOpenFiles);
    limit(RLIMIT_CORE, 0);
    filterSystemCalls();
}

}  // namespace morvex::fbx
