// morvex-scene-reader: reads model files with Assimp for the library, one
// after another, in a process of its own without rights, so that no file
// can take the library's host down. Started by the library with the channel
// as descriptor 3 and its memory limit in bytes as the one argument; ends
// when the channel closes.
#include <cstdlib>

#include "ReaderHeap.h"
#include "ReaderSandbox.h"
#include "SceneReaderChannel.h"
#include "SceneReaderService.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char* end = nullptr;
    const unsigned long long memoryLimit = std::strtoull(argv[1], &end, 10);
    if (!end || *end != '\0' || memoryLimit == 0) return 2;
    morvex::fbx::keepFreedMemory();
    morvex::fbx::enterSandbox(memoryLimit);
    return morvex::fbx::serveRequests(morvex::fbx::kReaderChannelFd, &morvex::fbx::answerWithImport,
                                     &morvex::fbx::giveBackFreeHeap);
}
