// The reader program's heap between files: what a file frees stays, so that
// the next file finds its pages ready instead of faulting in fresh ones (3.7
// us each on a virtual machine; Assimp's OBJ reader alone fills a buffer of
// 16 MiB per file). Beyond kKeptHeapBytes it stays only while files follow
// one another: a reader idle for kIdleBeforeGiveBack holds no more. The program links jemalloc where the build found it (never the
// library: the host's heap is the host's), glibc's malloc otherwise and
// under the sanitizers, whose allocator replaces both. Compiled into each
// reader program. Internal header.
#pragma once

#include <cstddef>

namespace morvex::fbx {

constexpr std::size_t kKeptHeapBytes = std::size_t{64} << 20;
// jemalloc's own default time for giving freed pages back.
constexpr int kIdleBeforeGiveBackMs = 10000;

// At start, before the sandbox.
void keepFreedMemory() noexcept;

// After each file, once its answer has gone and its scenes are freed: a
// heap holding more free memory than kKeptHeapBytes gives it back when no
// request comes on the channel for kIdleBeforeGiveBackMs.
void giveBackFreeHeap() noexcept;

}  // namespace morvex::fbx
