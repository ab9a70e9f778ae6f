// morvex-scene-reader: reads model files with Assimp for the library, one
// after another, in a process of its own without rights, so that no file
// can take the library's host down. Started by the library with the channel
// as descriptor 3 and its memory limit in bytes as the one argument; ends
// when the channel closes.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "ReaderSandbox.h"
#include "SceneReaderChannel.h"
#include "SceneReaderService.h"

namespace {

// Memory freed after a file stays with the reader, up to kKeptHeapBytes, so
// that the next file finds its pages ready instead of faulting in fresh
// ones (Assimp's OBJ reader alone fills a buffer of 16 MiB per file):
// blocks up to 32 MiB come from the heap, whose free top is cut back to the
// bound whenever it grows beyond it (and after each file, the free blocks
// below it too). That much heap, made now, takes huge pages where the
// kernel gives them on request.
void keepFreedMemory() noexcept {
    constexpr int kKept = static_cast<int>(morvex::fbx::kKeptHeapBytes);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char* end = nullptr;
    const unsigned long long memoryLimit = std::strtoull(argv[1], &end, 10);
    if (!end || *end != '\0' || memoryLimit == 0) return 2;
    keepFreedMemory();
    morvex::fbx::enterSandbox(memoryLimit);
    return morvex::fbx::serveRequests(morvex::fbx::kReaderChannelFd, &morvex::fbx::answerWithImport);
}
