// Memfds that carry a scene (or a copy of a file that cannot be mapped)
// between the library and its reader. The library maps a scene read-only,
// and only once every seal is set (no write, no growing, no shrinking, no
// unsealing), so that the reader can neither change the bytes under it nor
// make a read fault.
// Compiled into both the library and the reader program. Internal header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex::fbx {

// A descriptor that closes itself.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) noexcept : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    ~OwnedFd() { reset(); }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// A mapping that unmaps itself.
class Mapping {
public:
    Mapping() = default;
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping() { reset(); }
    unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }
    void reset() noexcept;

    // size bytes of fd from offset 0, shared and writable / private and
    // read-only; an empty mapping (false) on failure or for size 0.
    static Mapping forWriting(int fd, std::size_t size) noexcept;
    static Mapping forReading(int fd, std::size_t size) noexcept;
    // Private and read-only too, but with no page mapped yet: for bytes read
    // from start to end, whose faults each map the pages around them, which
    // costs half of mapping every page at once.
    static Mapping forScanning(int fd, std::size_t size) noexcept;

private:
    Mapping(unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A new memfd that can be sealed, empty, close-on-exec.
OwnedFd createMemoryFile(const char* name) noexcept;

// Sets every seal; fails while a writable shared mapping of it exists.
bool sealMemoryFile(int fd) noexcept;

// True when fd is a memfd with every seal set that holds exactly size bytes.
bool isSealedWithSize(int fd, std::uint64_t size) noexcept;

}  // namespace morvex::fbx
