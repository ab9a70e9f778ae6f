// Entries made one by one straight into a vector's storage: a vector filled
// from this range writes each entry once, where a resize followed by a fill
// writes it twice (the clearing pass costs as much as the fill on arrays of
// megabytes).
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

namespace morvex {

// Stands for make(0), make(1), ...; dereferencing entry i calls make(i).
// Random access, so that a vector learns the length without a walk; the
// vector's insert dereferences each entry once, in order.
template <class Make>
class GeneratedIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::decay_t<decltype(std::declval<Make&>()(std::size_t{}))>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    GeneratedIterator(Make& make, std::size_t at) noexcept : make_(&make), at_(at) {}
    value_type operator*() const { return (*make_)(at_); }
    value_type operator[](difference_type n) const { return (*make_)(at_ + n); }
    GeneratedIterator& operator++() noexcept { ++at_; return *this; }
    GeneratedIterator operator++(int) noexcept { GeneratedIterator before = *this; ++at_; return before; }
    GeneratedIterator& operator--() noexcept { --at_; return *this; }
    GeneratedIterator operator--(int) noexcept { GeneratedIterator before = *this; --at_; return before; }
    GeneratedIterator& operator+=(difference_type n) noexcept { at_ += n; return *this; }
    GeneratedIterator& operator-=(difference_type n) noexcept { at_ -= n; return *this; }
    GeneratedIterator operator+(difference_type n) const noexcept { return GeneratedIterator(*make_, at_ + n); }
    friend GeneratedIterator operator+(difference_type n, const GeneratedIterator& i) noexcept { return i + n; }
    GeneratedIterator operator-(difference_type n) const noexcept { return GeneratedIterator(*make_, at_ - n); }
    difference_type operator-(const GeneratedIterator& other) const noexcept {
        return static_cast<difference_type>(at_) - static_cast<difference_type>(other.at_);
    }
    bool operator==(const GeneratedIterator& other) const noexcept { return at_ == other.at_; }
    bool operator!=(const GeneratedIterator& other) const noexcept { return at_ != other.at_; }
    bool operator<(const GeneratedIterator& other) const noexcept { return at_ < other.at_; }
    bool operator>(const GeneratedIterator& other) const noexcept { return at_ > other.at_; }
    bool operator<=(const GeneratedIterator& other) const noexcept { return at_ <= other.at_; }
    bool operator>=(const GeneratedIterator& other) const noexcept { return at_ >= other.at_; }

private:
    Make* make_;
    std::size_t at_;
};

// Appends make(0) ... make(count - 1), each asked once, in order. With room
// for them reserved beforehand nothing is allocated; an exception of make
// passes through and leaves the vector as it was.
template <class T, class Make>
void appendGenerated(std::vector<T>& vector, std::size_t count, Make& make) {
    vector.insert(vector.end(), GeneratedIterator<Make>(make, 0), GeneratedIterator<Make>(make, count));
}

}  // namespace morvex
