#include "SceneReaderService.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <assimp/Importer.hpp>

#include "../platform/fbx/FbxImport.h"
#include "ChannelMessages.h"
#include "SceneReaderChannel.h"
#include "SceneWire.h"

#ifdef MORVEX_READER_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace morvex::fbx {

namespace {

// Set when an allocation failed during the current request: Assimp catches
// std::bad_alloc and reports it as one of its own errors.
bool allocationFailed = false;

void noteFailedAllocation() {
    allocationFailed = true;
    throw std::bad_alloc();
}

int servedChannel = -1;

#ifdef MORVEX_READER_UNDER_ASAN
// Under AddressSanitizer a failed allocation is a report that ends the
// process instead of std::bad_alloc; the memory ones still get their answer.
void answerMemoryReports(const char* report) {
    const char* const kMemoryReports[] = {"out of memory", "allocation-size-too-big", "rss limit exhausted",
                                          "requested allocation size"};
    for (const char* kind : kMemoryReports)
        if (std::strstr(report, kind)) {
            ReaderAnswer answer{kAnswerMagic, static_cast<std::uint32_t>(ReaderStatus::OutOfMemory), 0, 0, 0, 0, 0};
            sendMessage(servedChannel, &answer, sizeof answer);
            return;
        }
}
#endif

bool sendAnswer(int channel, ReaderStatus status, const std::string& error, std::uint64_t sceneSize,
                const LeftOutFaces& leftOut) {
    const std::size_t errorLength = error.size() < kMaxErrorText ? error.size() : kMaxErrorText;
    std::vector<unsigned char> message(sizeof(ReaderAnswer) + errorLength);
    const ReaderAnswer answer{kAnswerMagic,  static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(errorLength),
                              0,             sceneSize,
                              leftOut.points, leftOut.lines};
    std::memcpy(message.data(), &answer, sizeof answer);
    std::memcpy(message.data() + sizeof answer, error.data(), errorLength);
    return sendMessage(channel, message.data(), message.size());
}

// The next request, or false when the channel closed or the request does
// not hold what the library sends.
bool receiveRequest(int channel, FileRequest& request) {
    unsigned char buffer[sizeof(ReaderRequest) + kMaxRequestText];
    ReceivedMessage message = receiveMessage(channel, buffer, sizeof buffer);
    ReaderRequest header{};
    if (message.size < static_cast<ssize_t>(sizeof header) || message.truncated || message.fdCount != 2) return false;
    std::memcpy(&header, buffer, sizeof header);
    const std::size_t texts = static_cast<std::size_t>(message.size) - sizeof header;
    if (header.magic != kRequestMagic || header.extensionLength > texts ||
        header.nameLength != texts - header.extensionLength || header.fileSize > SIZE_MAX ||
        header.answerCapacity > SIZE_MAX)
        return false;
    const char* text = reinterpret_cast<const char*>(buffer + sizeof header);
    request.extension.assign(text, header.extensionLength);
    request.name.assign(text + header.extensionLength, header.nameLength);
    request.fileSize = header.fileSize;
    // The file itself where its file system maps files, so that its pages
    // are the page cache's (none copied or cleared); should it shrink under
    // the mapping, reading past its end is SIGBUS, one of the ways a reader
    // stops on a file. The descriptor closes on return, with the message.
    request.file = Mapping::forScanning(message.fds[0].get(), static_cast<std::size_t>(header.fileSize));
    request.answer = std::move(message.fds[1]);
    request.answerCapacity = header.answerCapacity;
    return true;
}

}  // namespace

int serveRequests(int channel, bool (*answer)(int channel, FileRequest& request), void (*afterEach)() noexcept) {
    servedChannel = channel;
    std::set_new_handler(&noteFailedAllocation);
#ifdef MORVEX_READER_UNDER_ASAN
    __asan_set_error_report_callback(&answerMemoryReports);
#endif
    const std::uint32_t ready = kReaderReady;
    if (!sendMessage(channel, &ready, sizeof ready)) return 1;
    for (;;) {
        {
            FileRequest request;
            try {
                if (!receiveRequest(channel, request)) return 0;
            } catch (const std::bad_alloc&) {
                return 1;
            }
            allocationFailed = false;
            // A file larger than the memory limit cannot even be mapped.
            const bool mapped = request.fileSize == 0 || request.file;
            if (!(mapped ? answer(channel, request) : answerWithFailure(channel, true, {}))) return 1;
        }
        // The answer has gone and the scenes are freed.
        afterEach();
    }
}

bool answerWithFailure(int channel, bool outOfMemory, const std::string& error) {
    return outOfMemory ? sendAnswer(channel, ReaderStatus::OutOfMemory, {}, 0, {})
                       : sendAnswer(channel, ReaderStatus::ImportFailed, error, 0, {});
}

bool answerWithScene(int channel, FileRequest& request, const KFbxScene& scene, const LeftOutFaces& leftOut) {
    WireChoices choices;
    const std::size_t size = wireSize(scene, &choices);
    if (size > request.answerCapacity) return answerWithFailure(channel, true, {});
    {
        const Mapping out = Mapping::forWriting(request.answer.get(), size);
        if (!out) return answerWithFailure(channel, true, {});
        writeScene(scene, out.data(), &choices);
    }
    // Unmapped first: a memfd with a writable mapping cannot be sealed.
    if (::ftruncate(request.answer.get(), static_cast<off_t>(size)) != 0 || !sealMemoryFile(request.answer.get()))
        return false;
    return sendAnswer(channel, ReaderStatus::Scene, {}, size, leftOut);
}

bool answerWithImport(int channel, FileRequest& request) {
    static KFbxSdkManager* const manager = KFbxSdkManager::CreateKFbxSdkManager();
    // Assimp's scene and ours are freed once the answer has gone, while the
    // library decodes it.
    std::unique_ptr<Assimp::Importer> importer;
    try {
        importer.reset(new Assimp::Importer());
    } catch (const std::bad_alloc&) {
    }
    KFbxScene* scene = manager && importer ? KFbxScene::Create(manager, "") : nullptr;
    if (!scene) return answerWithFailure(channel, true, {});
    struct SceneDestroyer {
        KFbxScene* scene;
        ~SceneDestroyer() { scene->Destroy(); }
    } destroyer{scene};
    std::string error;
    LeftOutFaces leftOut;
    const bool read = readSceneWithAssimp(request.file.data(), static_cast<std::size_t>(request.fileSize),
                                          request.name, request.extension.c_str(), *scene, leftOut, error,
                                          *importer);
    // Assimp drops an object whose allocation failed and reads on: that scene
    // would depend on the limit, not on the file.
    if (!read || allocationFailed) return answerWithFailure(channel, allocationFailed, error);
    try {
        return answerWithScene(channel, request, *scene, leftOut);
    } catch (const std::bad_alloc&) {
        return answerWithFailure(channel, true, {});
    }
}

}  // namespace morvex::fbx
