// A fuzzer's input read front to back as values; past its end everything is
// zero, so that a decoder never runs out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void read(void* out, std::size_t count) {
        const std::size_t take = std::min(count, size_ - used_);
        std::memcpy(out, data_ + used_, take);
        std::memset(static_cast<char*>(out) + take, 0, count - take);
        used_ += take;
    }
    template <class T>
    T next() {
        T value;
        read(&value, sizeof value);
        return value;
    }
    bool empty() const { return used_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};
