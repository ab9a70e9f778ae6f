#include "FileData.h"

#include "MemoryLimit.h"
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace morvex {

int openRegularFile(const char* path, std::size_t& size) noexcept {
    if (!path) return -1;
    // Opening a FIFO for reading waits for a writer; without blocking it
    // returns at once, and the kind of file is checked before any read.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    // Only regular files: a device or a pipe may never end. A file larger
    // than the machine's memory cannot be held (a sparse file can claim any
    // size).
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > physicalMemory()) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::size_t>(info.st_size);
    return fd;
}

namespace {

// Reads from fd into out until size bytes are in or the file ends (it may
// have shrunk); done is how many came. False on a read error.
bool readUpTo(int fd, unsigned char* out, std::size_t size, std::size_t& done) noexcept {
    done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;  // the file shrank while we read it
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::vector<unsigned char>> readWholeFile(const char* path) {
    std::size_t size = 0;
    const int fd = openRegularFile(path, size);
    if (fd < 0) return std::nullopt;
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{fd};
    std::vector<unsigned char> bytes(size);
    std::size_t done = 0;
    if (!readUpTo(fd, bytes.data(), bytes.size(), done)) return std::nullopt;
    bytes.resize(done);
    return bytes;
}

}  // namespace morvex
