/*
 * Moves one message per call over a socket, with up to two descriptors attached as SCM_RIGHTS
 * control data. Both directions point a msghdr at the caller's own buffer and repeat the call when
 * a signal interrupts it. Descriptors that arrive go straight into OwnedFd objects, so the
 * returned ReceivedMessage owns them.
 */
#include "ChannelMessages.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace morvex::fbx {

namespace {

// Room for the descriptors of one message, and then some, so that a message
// with more than we take shows as one with too many.
constexpr std::size_t kFdRoom = 8;

}  // namespace

bool sendMessage(int channel, const void* data, std::size_t size, const int* fds, std::size_t fdCount) noexcept {
    if (fdCount > 2) return false;
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Aligned because a cmsghdr is written into these bytes; the check above keeps fdCount within
    // their room.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fdCount > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        // The length leaves out the trailing padding that CMSG_SPACE counts: with a 16-byte header
        // and 8-byte alignment, one descriptor gives 20 here and 24 above.
        header->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds, fdCount * sizeof(int));
    }
    ssize_t sent;
    do sent = ::sendmsg(channel, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent >= 0 && static_cast<std::size_t>(sent) == size;
}

ReceivedMessage receiveMessage(int channel, void* buffer, std::size_t capacity, int flags) noexcept {
    ReceivedMessage received;
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(kFdRoom * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    do received.size = ::recvmsg(channel, &message, flags | MSG_CMSG_CLOEXEC);
    while (received.size < 0 && errno == EINTR);
    // After a failure control is still uninitialised, so the walk below must not run.
    if (received.size < 0) return received;
    received.truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS || header->cmsg_len < CMSG_LEN(0))
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        // The kernel has already opened these descriptors in this process, so each needs an owner
        // or it leaks. Of three, two are kept and the third is closed and sets truncated.
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (received.fdCount < 2) {
                received.fds[received.fdCount++].reset(fd);
            } else {
                OwnedFd extra(fd);  // closed at once
                received.truncated = true;
            }
        }
    }
    return received;
}

}  // namespace morvex::fbx
