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

void begin(GLContextHandle h, unsigned int mode) { functionsOf(h).begin(mode); }
void end(GLContextHandle h) { functionsOf(h).end(); }
void vertex3f(GLContextHandle h, float x, float y, float z) { functionsOf(h).vertex3f(x, y, z); }
void vertex3fv(GLContextHandle h, const float* v) { functionsOf(h).vertex3fv(v); }
void normal3fv(GLContextHandle h, const float* v) { functionsOf(h).normal3fv(v); }
void texCoord2f(GLContextHandle h, float s, float t) { functionsOf(h).texCoord2f(s, t); }
void texCoord2fv(GLContextHandle h, const float* v) { functionsOf(h).texCoord2fv(v); }
void activeTexture(GLContextHandle h, unsigned int unit) { functionsOf(h).activeTexture(unit); }
void multiTexCoord2fv(GLContextHandle h, unsigned int unit, const float* v) {
    functionsOf(h).multiTexCoord2fv(unit, v);
}
void enable(GLContextHandle h, unsigned int capability) { functionsOf(h).enable(capability); }
void texEnvi(GLContextHandle h, unsigned int target, unsigned int name, int value) {
    functionsOf(h).texEnvi(target, name, value);
}

template <class Function>
bool lookUp(GLProc (*getProcAddress)(const char*), const char* name, Function& out) {
    out = reinterpret_cast<Function>(getProcAddress(name));
    return out != nullptr;
}

}  // namespace

GLRenderingContext::GLRenderingContext(const GLHostContext& host) noexcept : host_(host) {
    record_.handle = &functions_;
    record_.entryPoints = {begin,       end,           vertex3f,         vertex3fv,
                           normal3fv,   texCoord2f,    texCoord2fv,      activeTexture,
                           multiTexCoord2fv, enable,   texEnvi};
}

GLRenderingContext::~GLRenderingContext() = default;

bool GLRenderingContext::lookUpFunctions() {
    GLProc (*const find)(const char*) = host_.getProcAddress;
    if (!find) return false;
    Functions& f = functions_;
    // glActiveTexture and glMultiTexCoord2fv are OpenGL 1.3; an older GL
    // library cannot blend, so the context answers none at all.
    return lookUp(find, "glBegin", f.begin) && lookUp(find, "glEnd", f.end) &&
           lookUp(find, "glVertex3f", f.vertex3f) && lookUp(find, "glVertex3fv", f.vertex3fv) &&
           lookUp(find, "glNormal3fv", f.normal3fv) &&
           lookUp(find, "glTexCoord2f", f.texCoord2f) &&
           lookUp(find, "glTexCoord2fv", f.texCoord2fv) &&
           lookUp(find, "glActiveTexture", f.activeTexture) &&
           lookUp(find, "glMultiTexCoord2fv", f.multiTexCoord2fv) &&
           lookUp(find, "glEnable", f.enable) && lookUp(find, "glTexEnvi", f.texEnvi);
}

const GLContextRecord* GLRenderingContext::CGLContextObj() {
    if (!host_.makeCurrent || !host_.makeCurrent(host_.context)) return nullptr;
    if (lookUp_ == LookUp::NotYet) lookUp_ = lookUpFunctions() ? LookUp::Done : LookUp::Failed;
    return lookUp_ == LookUp::Done ? &record_ : nullptr;
}

}  // namespace morvex
