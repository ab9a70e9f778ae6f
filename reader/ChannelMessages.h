// Sending and receiving one message of the reader's channel, with the
// descriptors that travel with it. Both sides; no call raises SIGPIPE.
// Internal header.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "SealedMemory.h"

namespace morvex::fbx {

// Sends size bytes at data as one message with fdCount descriptors (at most
// 2). True when the whole message went.
bool sendMessage(int channel, const void* data, std::size_t size, const int* fds = nullptr,
                 std::size_t fdCount = 0) noexcept;

struct ReceivedMessage {
    ssize_t size = -1;       // bytes received; 0: the other end closed; -1: an error
    bool truncated = false;  // the message or its descriptors did not fit
    OwnedFd fds[2];
    std::size_t fdCount = 0;  // descriptors beyond 2 are closed and count as truncation
};

// Receives one message into buffer (capacity bytes), waiting unless
// flags hold MSG_DONTWAIT. Descriptors arrive close-on-exec.
ReceivedMessage receiveMessage(int channel, void* buffer, std::size_t capacity, int flags = 0) noexcept;

}  // namespace morvex::fbx
