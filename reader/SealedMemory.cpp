/*
 * Creates, maps, seals and checks memfds, and gives descriptors and mappings movable owners that
 * close or unmap what they hold. A writer maps a file through forWriting, fills it, drops that
 * mapping and then seals it; a reader checks isSealedWithSize before it maps. Failure comes back
 * as an empty object or false.
 */
#include "SealedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvex::fbx {

namespace {

constexpr int kEverySeal = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// mmap reports failure as MAP_FAILED, which is not null; turning it into null leaves the callers a
// single value to test.
unsigned char* mapped(int fd, std::size_t size, int protection, int flags) noexcept {
    if (fd < 0 || size == 0) return nullptr;
    void* at = ::mmap(nullptr, size, protection, flags, fd, 0);
    return at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int OwnedFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Mapping::Mapping(Mapping&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        // The old mapping goes first, since munmap needs the address and size that the next line
        // overwrites.
        reset();
        data_ = other.data_, size_ = other.size_;
        other.data_ = nullptr, other.size_ = 0;
    }
    return *this;
}

void Mapping::reset() noexcept {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

Mapping Mapping::forWriting(int fd, std::size_t size) noexcept {
    // MAP_SHARED carries the writes into the memfd itself; a private mapping would keep them to
    // this process.
    unsigned char* data = mapped(fd, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE);
    return data ? Mapping(data, size) : Mapping();
}

Mapping Mapping::forReading(int fd, std::size_t size) noexcept {
    unsigned char* data = mapped(fd, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE);
    return data ? Mapping(data, size) : Mapping();
}

Mapping Mapping::forScanning(int fd, std::size_t size) noexcept {
    unsigned char* data = mapped(fd, size, PROT_READ, MAP_PRIVATE);
    return data ? Mapping(data, size) : Mapping();
}

OwnedFd createMemoryFile(const char* name) noexcept {
    return OwnedFd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

bool sealMemoryFile(int fd) noexcept { return ::fcntl(fd, F_ADD_SEALS, kEverySeal) == 0; }

bool isSealedWithSize(int fd, std::uint64_t size) noexcept {
    // A failed call gives -1, which has every bit set and would pass the mask test below, hence
    // the separate sign test.
    const int seals = ::fcntl(fd, F_GET_SEALS);  // fails on anything but a memfd
    struct stat info {};
    return seals >= 0 && (seals & kEverySeal) == kEverySeal && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) == size;
}

}  // namespace morvex::fbx
