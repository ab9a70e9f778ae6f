// The library's side of the scene reader: files go to a reader program in
// a process of its own without rights (morvex-scene-reader), which reads
// them with Assimp and answers with the scene's wire form; nothing of Assimp
// runs in the library's process, and whatever the reader does, a load ends
// with a scene or an error text. Readers are started on first use with
// posix_spawn, kept in a pool for later loads (one per concurrent load) and
// replaced when they fail. Internal header.
//
// Environment: MORVEX_SCENE_READER names another reader program (tests);
// MORVEX_READER_TIMEOUT is the deadline of one load in seconds (default
// 60); MORVEX_READER_MEMORY_MB lowers a new reader's memory limit (default
// half of physical memory). Each is read once per load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../platform/fbx/FbxScene.h"
#include "SealedMemory.h"

namespace morvex::fbx {

// The regular file at path, opened read-only for the reader to map, and its
// size now (the reader maps that much: a file that grows meanwhile is read
// as it was); where its file system maps no file, a sealed memfd copy of it
// and the bytes copied. An empty descriptor when it cannot be opened (see
// openRegularFile) or copied.
OwnedFd openSceneFile(const char* path, std::size_t& size) noexcept;

struct LeftOutCounts {
    std::uint64_t points = 0, lines = 0;
};

// Reads the file in file (from openSceneFile, size bytes) with the reader
// for extension ("fbx", "obj", ...) into scene, which must be as Create
// made it; name is the file's own name (an OBJ root is named after it).
// False with the reason in error: the import's own text, or one of ours
// when the reader fails. Faces that are not polygons come in leftOut.
bool readSceneInReader(int file, std::size_t size, const std::string& name, const char* extension, KFbxScene& scene,
                       LeftOutCounts& leftOut, std::string& error) noexcept;

}  // namespace morvex::fbx
