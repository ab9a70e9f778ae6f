// A GL context as the mesh drawing sees it: a handle to one context and that
// context's own table of entry points.
//
// Every entry takes the handle first, so that a call reaches the context the
// record stands for, whatever context is current on the calling thread. The
// table holds exactly the immediate-mode calls that drawing needs; whoever
// fills a record must set all eleven. The types are those of OpenGL
// (GLenum = unsigned int, GLint = int, GLfloat = float), spelled out so that
// this header needs no GL header.
#pragma once

// The entry points, each listed once as X(member, GL function, GL signature),
// in table order. The table below, the GL rendering context's look-up and
// forwarding, and the tests' recording context are all made from this list:
// a new GL call is added here and nowhere else.
#define MORVEX_GL_ENTRY_POINTS(X)                                                   \
    X(begin, glBegin, void(unsigned int mode))                                      \
    X(end, glEnd, void())                                                           \
    X(vertex3f, glVertex3f, void(float x, float y, float z))                        \
    X(vertex3fv, glVertex3fv, void(const float* xyz))                               \
    X(normal3fv, glNormal3fv, void(const float* xyz))                               \
    X(texCoord2f, glTexCoord2f, void(float s, float t))                             \
    X(texCoord2fv, glTexCoord2fv, void(const float* st))                            \
    X(activeTexture, glActiveTexture, void(unsigned int unit))                      \
    X(multiTexCoord2fv, glMultiTexCoord2fv, void(unsigned int unit, const float* st)) \
    X(enable, glEnable, void(unsigned int capability))                              \
    X(texEnvi, glTexEnvi, void(unsigned int target, unsigned int name, int value))

namespace morvex {

using GLContextHandle = void*;

// A pointer to a function of the GL signature, and to one that takes the
// context's handle first.
template <class Signature>
using GLFunction = Signature*;
template <class Signature>
struct GLEntryPointOf;
template <class R, class... Args>
struct GLEntryPointOf<R(Args...)> {
    using type = R (*)(GLContextHandle context, Args...);
};

struct GLEntryPoints {
#define MORVEX_GL_ENTRY_POINT(member, function, signature) \
    GLEntryPointOf<signature>::type member;
    MORVEX_GL_ENTRY_POINTS(MORVEX_GL_ENTRY_POINT)
#undef MORVEX_GL_ENTRY_POINT
};

struct GLContextRecord {
    GLContextHandle handle;
    GLEntryPoints entryPoints;
};

}  // namespace morvex
