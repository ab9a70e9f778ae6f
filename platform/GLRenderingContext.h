// A rendering context over a real OpenGL context of the host's, made with
// EGL, GLX, GLFW, SDL, Qt or anything else that can look up GL entry points
// by name and make its context current.
//
//   auto context = morvex::make<morvex::GLRenderingContext>(
//       morvex::GLHostContext{eglGetProcAddress, &makeMyContextCurrent, &myContext});
//   mesh->renderOnContext(context.get());
//
// The library links no GL library: every entry point comes from the host's
// proc-address function.
#pragma once

#include "Export.h"
#include "RenderingContext.h"

namespace morvex {

using GLProc = void (*)();

struct GLHostContext {
    // Looks up a GL entry point by name (eglGetProcAddress, glXGetProcAddressARB,
    // glfwGetProcAddress, ...); null when there is none.
    GLProc (*getProcAddress)(const char* name);
    // Makes the host's context current on the calling thread (cheaply, when it
    // already is); false when it cannot.
    bool (*makeCurrent)(void* context);
    // Passed to makeCurrent.
    void* context;
};

class MORVEX_EXPORT GLRenderingContext : public RenderingContext {
public:
    explicit GLRenderingContext(const GLHostContext& host) noexcept;

    // Makes the host's context current, then answers its record. The entry
    // points are looked up on the first call, with the context current; null
    // when the context cannot be made current or an entry point is missing.
    const GLContextRecord* CGLContextObj() override;

    // The GL library's entry points behind the record's table.
    struct Functions {
#define MORVEX_GL_FUNCTION(member, function, signature) GLFunction<signature> member;
        MORVEX_GL_ENTRY_POINTS(MORVEX_GL_FUNCTION)
#undef MORVEX_GL_FUNCTION
    };

protected:
    ~GLRenderingContext() override;

private:
    bool lookUpFunctions();

    GLHostContext host_;
    Functions functions_{};
    GLContextRecord record_{};
    enum class LookUp { NotYet, Done, Failed } lookUp_ = LookUp::NotYet;
};

}  // namespace morvex
