// The channel between the library and its scene reader program: a
// SOCK_SEQPACKET socket pair, one message per request and per answer, each a
// fixed header and then its texts. Bytes of any size travel in the file's
// own descriptor or in memfds (SCM_RIGHTS), never through the socket. Both
// sides include this header; the library checks every field of an answer
// before it uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define MORVEX_READER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVEX_READER_UNDER_ASAN 1
#endif
#endif

namespace morvex::fbx {

// The reader's end of the channel; it holds no other descriptor.
constexpr int kReaderChannelFd = 3;

// Sent once by a reader that has set up its sandbox and waits for requests.
constexpr std::uint32_t kReaderReady = 0x5244524du;  // "MRDR"

// A request: this header, the extension, then the file's own name (the OBJ
// reader names the root after it), with two descriptors: the file, read-only,
// of which the reader maps fileSize bytes (the file itself, or a sealed
// memfd copy of it where its file system maps no file), and an empty memfd,
// sparse and sized to the most the answer may hold, which the reader fills,
// shrinks and seals.
struct ReaderRequest {
    std::uint32_t magic;
    std::uint32_t extensionLength;
    std::uint32_t nameLength;
    std::uint32_t reserved;
    std::uint64_t fileSize;
    std::uint64_t answerCapacity;  // the size of the answer memfd
};
constexpr std::uint32_t kRequestMagic = 0x5152564du;  // "MVRQ"
constexpr std::size_t kMaxRequestText = 4096;        // extension and name together

enum class ReaderStatus : std::uint32_t {
    Scene = 0,        // the scene's wire form is in the answer memfd, sceneSize bytes, sealed
    ImportFailed = 1, // error text follows
    OutOfMemory = 2,  // the file needs more memory than the reader may use
};

// An answer: this header, then errorLength bytes of error text. No
// descriptors: the scene comes in the memfd that the request lent.
struct ReaderAnswer {
    std::uint32_t magic;
    std::uint32_t status;
    std::uint32_t errorLength;
    std::uint32_t reserved;
    std::uint64_t sceneSize;
    // Faces of one and two corners that the import left out, logged by the
    // library as the in-process import did.
    std::uint64_t leftOutPoints;
    std::uint64_t leftOutLines;
};
constexpr std::uint32_t kAnswerMagic = 0x5352564du;  // "MVRS"
constexpr std::size_t kMaxErrorText = 16384;

}  // namespace morvex::fbx
