#include "GLRenderingContext.h"

#include <GL/gl.h>

#include <type_traits>

namespace morvex {
namespace {

static_assert(std::is_same_v<GLenum, unsigned int> && std::is_same_v<GLint, int> &&
                  std::is_same_v<GLfloat, float>,
              "the entry-point table spells out the GL types");

// The record's entries: the handle is the context's table of the GL
// library's functions.
using Functions = GLRenderingContext::Functions;
inline const Functions& functionsOf(GLContextHandle handle) {
    return *static_cast<const Functions*>(handle);
}

// The record's entry for the function at member: calls it with the rest of
// the arguments.
template <auto member>
struct Forward;
template <class... Args, void (*Functions::*member)(Args...)>
struct Forward<member> {
    static void call(GLContextHandle h, Args... args) { (functionsOf(h).*member)(args...); }
};

template <class Function>
bool lookUp(GLProc (*getProcAddress)(const char*), const char* name, Function& out) {
    out = reinterpret_cast<Function>(getProcAddress(name));
    return out != nullptr;
}

}  // namespace

GLRenderingContext::GLRenderingContext(const GLHostContext& host) noexcept : host_(host) {
    record_.handle = &functions_;
#define MORVEX_GL_FORWARD(member, function, signature) Forward<&Functions::member>::call,
    record_.entryPoints = {MORVEX_GL_ENTRY_POINTS(MORVEX_GL_FORWARD)};
#undef MORVEX_GL_FORWARD
}

GLRenderingContext::~GLRenderingContext() = default;

bool GLRenderingContext::lookUpFunctions() {
    GLProc (*const find)(const char*) = host_.getProcAddress;
    if (!find) return false;
    Functions& f = functions_;
    // glActiveTexture and glMultiTexCoord2fv are OpenGL 1.3; an older GL
    // library cannot blend, so the context answers none at all.
    // The look-up stops at the first missing entry point, in table order.
#define MORVEX_GL_LOOK_UP(member, function, signature) &&lookUp(find, #function, f.member)
    return true MORVEX_GL_ENTRY_POINTS(MORVEX_GL_LOOK_UP);
#undef MORVEX_GL_LOOK_UP
}

const GLContextRecord* GLRenderingContext::CGLContextObj() {
    if (!host_.makeCurrent || !host_.makeCurrent(host_.context)) return nullptr;
    if (lookUp_ == LookUp::NotYet) lookUp_ = lookUpFunctions() ? LookUp::Done : LookUp::Failed;
    return lookUp_ == LookUp::Done ? &record_ : nullptr;
}

}  // namespace morvex
