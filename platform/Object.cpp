/*
 * Reference counting for shared objects, and the class name and address text that the log prints
 * for them.
 */
#include "Object.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace morvex {

Object::~Object() = default;

Object* Object::retain() noexcept {
    references_.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Object::release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 marks the last owner. Acquire-release
    // ordering makes other owners' earlier writes visible to the destructor.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t Object::retainCount() const noexcept {
    return references_.load(std::memory_order_relaxed);
}

std::string Object::className() const { return demangledClassName(typeid(*this)); }

std::string Object::description() const {
    char address[2 + 2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

std::string demangledClassName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter. On failure the mangled name
    // is returned.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace morvex
