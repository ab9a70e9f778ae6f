#include "ReaderHeap.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "SceneReaderChannel.h"

#if MORVEX_READER_JEMALLOC
#include <jemalloc/jemalloc.h>
#else
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if MORVEX_READER_JEMALLOC

// Freed pages stay until giveBackFreeHeap (by default jemalloc gives them
// back over ten seconds, and at once for blocks of 8 MiB and more, which
// have an arena of their own: Assimp's buffer would be faulted in afresh for
// every file). Its memory is asked for huge pages, where the kernel gives
// them on request: a fault then fills 2 MiB. Read by jemalloc at its start.
extern "C" {
const char* malloc_conf = "oversize_threshold:0,dirty_decay_ms:-1,muzzy_decay_ms:-1,thp:always";
}

namespace morvex::fbx {

void keepFreedMemory() noexcept {}

namespace {

bool holdsSurplus() noexcept {
    // Statistics are as of the last epoch: a new one first.
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);
    std::size_t dirtyPages = 0, page = 0;
    size = sizeof dirtyPages;
    const bool known = mallctl("stats.arenas.4096.pdirty", &dirtyPages, &size, nullptr, 0) == 0;
    size = sizeof page;
    if (!known || mallctl("arenas.page", &page, &size, nullptr, 0) != 0) return false;
    static_assert(MALLCTL_ARENAS_ALL == 4096, "the arenas' name below");
    return dirtyPages * page > kKeptHeapBytes;
}

void giveBackSurplus() noexcept { mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0); }

}  // namespace

}  // namespace morvex::fbx

#else

namespace morvex::fbx {

// Blocks up to 32 MiB come from the heap, whose free top is cut back to the
// bound whenever it grows beyond it (and after each file, the free blocks
// below it too). That much heap, made now, takes huge pages where the
// kernel gives them on request.
void keepFreedMemory() noexcept {
    constexpr int kKept = static_cast<int>(kKeptHeapBytes);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, kKept);
    mallopt(M_TRIM_THRESHOLD, kKept);
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    void* const grown = std::malloc(1 << 20);  // the heap grows by it and the pad
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    asm volatile("" : : "r"(grown) : "memory");  // the block is real, not optimised away
    constexpr std::uintptr_t kHugePage = 2 << 20;
    const std::uintptr_t first = (from + kHugePage - 1) & ~(kHugePage - 1), last = to & ~(kHugePage - 1);
    if (grown && last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    std::free(grown);
}

namespace {

bool holdsSurplus() noexcept { return mallinfo2().fordblks > kKeptHeapBytes; }

// The blocks amid the heap too, which glibc keeps otherwise.
void giveBackSurplus() noexcept { malloc_trim(kKeptHeapBytes); }

}  // namespace

}  // namespace morvex::fbx

#endif

namespace morvex::fbx {

void giveBackFreeHeap() noexcept {
    if (!holdsSurplus()) return;
    // A request (or the channel's end) that comes meanwhile finds the pages
    // still there; a poll that fails gives back at once.
    pollfd channel{kReaderChannelFd, POLLIN, 0};
    int ready;
    do ready = ::poll(&channel, 1, kIdleBeforeGiveBackMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) giveBackSurplus();
}

}  // namespace morvex::fbx
