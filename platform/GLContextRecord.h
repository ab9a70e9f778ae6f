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

namespace morvex {

using GLContextHandle = void*;

struct GLEntryPoints {
    void (*begin)(GLContextHandle context, unsigned int mode);
    void (*end)(GLContextHandle context);
    void (*vertex3f)(GLContextHandle context, float x, float y, float z);
    void (*vertex3fv)(GLContextHandle context, const float* xyz);
    void (*normal3fv)(GLContextHandle context, const float* xyz);
    void (*texCoord2f)(GLContextHandle context, float s, float t);
    void (*texCoord2fv)(GLContextHandle context, const float* st);
    void (*activeTexture)(GLContextHandle context, unsigned int unit);
    void (*multiTexCoord2fv)(GLContextHandle context, unsigned int unit, const float* st);
    void (*enable)(GLContextHandle context, unsigned int capability);
    void (*texEnvi)(GLContextHandle context, unsigned int target, unsigned int name, int value);
};

struct GLContextRecord {
    GLContextHandle handle;
    GLEntryPoints entryPoints;
};

}  // namespace morvex
