// Ordered, growable array of objects that holds one reference to each
// element: adding retains, destroying the array releases every element.
#pragma once

#include <cstddef>
#include <vector>

#include "Object.h"

namespace morvex {

template <class T>
class ObjectArray : public Object {
public:
    ObjectArray() = default;
    // The capacity is a hint only.
    explicit ObjectArray(std::size_t capacity) { elements_.reserve(capacity); }

    // Appends the object and retains it. A null object is not added.
    void addObject(T* object) {
        if (!object) return;
        elements_.push_back(object);
        object->retain();
    }

    std::size_t count() const noexcept { return elements_.size(); }
    // The element at index, or null past the end. The array keeps its reference.
    T* objectAtIndex(std::size_t index) const noexcept {
        return index < elements_.size() ? elements_[index] : nullptr;
    }
    T* operator[](std::size_t index) const noexcept { return objectAtIndex(index); }

    auto begin() const noexcept { return elements_.cbegin(); }
    auto end() const noexcept { return elements_.cend(); }

protected:
    ~ObjectArray() override {
        for (T* object : elements_) object->release();
    }

private:
    std::vector<T*> elements_;
};

}  // namespace morvex
