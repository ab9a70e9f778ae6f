// A scene reader for the tests, chosen with MORVEX_SCENE_READER: in the same
// sandbox as the real one, it misbehaves as the file's first word says and
// reads every other file with the real import.
//   crash    dies of SIGSEGV          abort     calls abort()
//   hang     waits for ever           allocate  allocates without end
//   garbage  answers a few bytes      half      answers half an answer, then exits
//   quit     exits without answering  unsealed  names a scene it did not seal
//   scramble seals a scene of noise   fds       sends descriptors with its answer
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reader/ChannelMessages.h"
#include "reader/ReaderHeap.h"
#include "reader/ReaderSandbox.h"
#include "reader/SceneReaderChannel.h"
#include "reader/SceneReaderService.h"

using namespace morvex::fbx;

namespace {

bool says(const FileRequest& request, const char* word) {
    const std::size_t length = std::strlen(word);
    return request.fileSize >= length && std::memcmp(request.file.data(), word, length) == 0;
}

bool sendHeader(int channel, ReaderStatus status, std::uint64_t sceneSize, std::size_t bytes = sizeof(ReaderAnswer),
                const int* fds = nullptr, std::size_t fdCount = 0) {
    const ReaderAnswer answer{kAnswerMagic, static_cast<std::uint32_t>(status), 0, 0, sceneSize, 0, 0};
    return sendMessage(channel, &answer, bytes, fds, fdCount);
}

bool misbehave(int channel, FileRequest& request) {
    if (says(request, "crash")) std::raise(SIGSEGV);
    if (says(request, "abort")) std::abort();
    if (says(request, "hang")) {
        static std::uint32_t never = 0;
        for (;;) ::syscall(SYS_futex, &never, FUTEX_WAIT, 0, nullptr, nullptr, 0);
    }
    if (says(request, "allocate")) {
        std::vector<char*> blocks;
        try {
            for (;;) blocks.push_back(new char[1 << 24]);
        } catch (const std::bad_alloc&) {
            for (char* block : blocks) delete[] block;
            return answerWithFailure(channel, true, {});
        }
    }
    if (says(request, "garbage")) return sendMessage(channel, "junk!", 5);
    if (says(request, "half")) {
        sendHeader(channel, ReaderStatus::Scene, 64, sizeof(ReaderAnswer) / 2);
        std::_Exit(0);
    }
    if (says(request, "quit")) std::_Exit(0);
    if (says(request, "unsealed")) {
        ::ftruncate(request.answer.get(), 64);
        return sendHeader(channel, ReaderStatus::Scene, 64);
    }
    if (says(request, "scramble")) {
        {
            const Mapping out = Mapping::forWriting(request.answer.get(), 64);
            for (std::size_t i = 0; i < 64; ++i) out.data()[i] = static_cast<unsigned char>(i * 37 + 11);
        }
        ::ftruncate(request.answer.get(), 64);
        sealMemoryFile(request.answer.get());
        return sendHeader(channel, ReaderStatus::Scene, 64);
    }
    if (says(request, "fds")) {
        const int fds[] = {channel, channel};
        return sendHeader(channel, ReaderStatus::ImportFailed, 0, sizeof(ReaderAnswer), fds, 2);
    }
    return answerWithImport(channel, request);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const unsigned long long memoryLimit = std::strtoull(argv[1], nullptr, 10);
    enterSandbox(memoryLimit);
    return serveRequests(kReaderChannelFd, &misbehave, &giveBackFreeHeap);
}
