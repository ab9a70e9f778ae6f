// The reader program's side of the channel: requests in, answers out. The
// reader program serves them with the Assimp import; the tests' stand-in
// reader decides per request what to do and hands good files to the same
// import. Internal header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AssimpSceneReader.h"
#include "SealedMemory.h"

namespace morvex::fbx {

struct FileRequest {
    Mapping file;  // the file's bytes, read-only (empty for an empty file)
    std::uint64_t fileSize = 0;
    OwnedFd answer;  // the memfd that takes the scene
    std::uint64_t answerCapacity = 0;
    std::string extension, name;
};

// Tells the library that the reader is ready, then hands each request to
// answer, and calls afterEach once it has answered, until the channel closes
// (0) or a request or an answer fails (1): the exit status of the reader.
int serveRequests(int channel, bool (*answer)(int channel, FileRequest& request), void (*afterEach)() noexcept);

// Imports the request's file with Assimp and answers with its scene, the
// import's error or, when memory ran out, OutOfMemory.
bool answerWithImport(int channel, FileRequest& request);

// The scene's wire form into the request's answer memfd, shrunk to its size
// and sealed, then the answer that names it. A scene larger than the memfd
// answers OutOfMemory.
bool answerWithScene(int channel, FileRequest& request, const KFbxScene& scene, const LeftOutFaces& leftOut);

// A failed import: ImportFailed with its text, or OutOfMemory.
bool answerWithFailure(int channel, bool outOfMemory, const std::string& error);

}  // namespace morvex::fbx
