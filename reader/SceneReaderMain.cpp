// morvex-scene-reader: reads model files with Assimp for the library, one
// after another, in a process of its own without rights, so that no file
// can take the library's host down. Started by the library with the channel
// as descriptor 3 and its memory limit in bytes as the one argument; ends
// when the channel closes.
#include <malloc.h>

#include <cstdlib>

#include "ReaderSandbox.h"
#include "SceneReaderChannel.h"
#include "SceneReaderService.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char* end = nullptr;
    const unsigned long long memoryLimit = std::strtoull(argv[1], &end, 10);
    if (!end || *end != '\0' || memoryLimit == 0) return 2;
    // Memory freed after a file stays with the reader, up to a bound, so
    // that the next file finds its pages ready instead of faulting in fresh
    // ones (Assimp's OBJ reader alone fills a buffer of 16 MiB per file):
    // blocks up to 32 MiB come from the heap, whose free top is cut back to
    // 64 MiB whenever it grows beyond that.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    morvex::fbx::enterSandbox(memoryLimit);
    return morvex::fbx::serveRequests(morvex::fbx::kReaderChannelFd, &morvex::fbx::answerWithImport);
}
