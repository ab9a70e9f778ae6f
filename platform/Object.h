// Reference-counted root class of every object of the library.
//
// The contract is the classic one: creating an object (new plus a
// constructor) gives the creator one reference; retain() adds one,
// release() drops one, and the last release destroys the object. C++
// callers normally hold objects through morvex::Ref (Ref.h) and never count
// by hand; raw pointers keep the same contract for code that does.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "Export.h"

namespace morvex {

class MORVEX_EXPORT Object {
public:
    Object() noexcept = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Adds one reference; returns the object so that calls can be chained.
    Object* retain() noexcept;
    // Drops one reference; the last one destroys the object.
    void release() noexcept;
    // Number of references held right now (for tests and diagnostics).
    uint32_t retainCount() const noexcept;

    // Text of the object for logs and debugging: "<ClassName: 0xADDRESS>".
    virtual std::string description() const;

    // Readable name of the object's dynamic class, e.g. "Morvex3DObject".
    std::string className() const;

    // True when the object is of class T or of a subclass of T.
    template <class T>
    bool isKindOfClass() const noexcept {
        if constexpr (std::is_base_of_v<T, Object>)
            return true;
        else
            return dynamic_cast<const T*>(this) != nullptr;
    }
    // True when the object is of exactly class T.
    template <class T>
    bool isMemberOfClass() const noexcept {
        return typeid(*this) == typeid(T);
    }

protected:
    // Only release() destroys an object.
    virtual ~Object();

private:
    std::atomic<uint32_t> references_{1};
};

// Readable name of a class from its type information.
MORVEX_EXPORT std::string demangledClassName(const std::type_info& type);

}  // namespace morvex
