// Owning smart pointer for morvex::Object and its subclasses: it holds one
// reference and gives it back when it goes away.
//
//   auto mesh = morvex::make<Morvex3DObject>();         // new object, one reference
//   auto meshes = morvex::adopt(loadMD2File("a.md2"));  // take over a returned reference
//   morvex::Ref<Morvex3DObject> keep = meshes->objectAtIndex(0);  // retains
#pragma once

#include <cstddef>
#include <utility>

namespace morvex {

template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Shares the object: retains it.
    Ref(T* object) noexcept : object_(object) {
        if (object_) object_->retain();
    }
    Ref(const Ref& other) noexcept : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
    ~Ref() { reset(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes over a reference that the caller already owns, without retaining.
    static Ref adopt(T* object) noexcept {
        Ref ref;
        ref.object_ = object;
        return ref;
    }

    // Hands the reference to the caller, who must release it.
    T* detach() noexcept { return std::exchange(object_, nullptr); }

    void reset() noexcept {
        if (T* object = std::exchange(object_, nullptr)) object->release();
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Takes over one reference that the caller owns (a loader's result, a new object).
template <class T>
Ref<T> adopt(T* object) noexcept {
    return Ref<T>::adopt(object);
}

// Creates an object and holds its first reference.
template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace morvex
