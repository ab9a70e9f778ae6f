/*
 * Makes an offscreen OpenGL context over EGL, hands it to a rendering-context object, and reads
 * the drawn pixels back. Creation goes from display to configuration, pbuffer, context and making
 * it current; a failed step records its reason and gives up what was made so far. Drawing reaches
 * the context through a callback that makes it current on demand, and the destructor undoes the
 * steps in reverse.
 */
#include "HeadlessGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string eglFailure(const char* step) {
    char text[96];
    // eglGetError reports the latest EGL call of the thread, so this has to run before another EGL
    // call follows the failed one.
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", step, eglGetError());
    return text;
}

EGLDisplay headlessDisplay() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        EGLDisplay display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY) return display;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::create(int width, int height,
                                                             std::string* why) {
    // Gives the failure paths a string to write to even when the caller passed no why.
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    // No GPU on the machines that run this: ask Mesa for its software renderer.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);

    EGLDisplay display = headlessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        reason = eglFailure("eglInitialize");
        return nullptr;
    }
    // From here on an early return destroys gl, and the destructor releases just the handles set
    // so far; it needs display_ for that.
    std::unique_ptr<HeadlessGLContext> gl(new HeadlessGLContext());
    gl->display_ = display;
    gl->width_ = width;
    gl->height_ = height;

    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,   EGL_RED_SIZE,    8,
                                       EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,
                                       8,                EGL_ALPHA_SIZE,  8,
                                       EGL_DEPTH_SIZE,   16,              EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    // The call may succeed with no match, so the count is tested too. The sizes asked for are
    // minimums.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        reason = "no EGL configuration for OpenGL with a pbuffer";
        return nullptr;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    gl->surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (gl->surface_ == EGL_NO_SURFACE) {
        reason = eglFailure("eglCreatePbufferSurface");
        return nullptr;
    }
    // eglCreateContext makes a context for the bound API, which is OpenGL ES until this call
    // changes it.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        reason = eglFailure("eglBindAPI(EGL_OPENGL_API)");
        return nullptr;
    }
    gl->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (gl->context_ == EGL_NO_CONTEXT) {
        reason = eglFailure("eglCreateContext");
        return nullptr;
    }
    if (!gl->makeCurrent()) {
        reason = eglFailure("eglMakeCurrent");
        return nullptr;
    }
    // The callback keeps a raw pointer to the object; moving the unique_ptr does not move the
    // object, so the pointer stays right.
    gl->rendering_ = morvex::adopt(new morvex::GLRenderingContext(
        morvex::GLHostContext{eglGetProcAddress, &HeadlessGLContext::makeCurrentFor, gl.get()}));
    glViewport(0, 0, width, height);
    return gl;
}

HeadlessGLContext::~HeadlessGLContext() {
    // Released first, while the GL context and the object its callback points to still exist.
    rendering_.reset();
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    if (surface_) eglDestroySurface(display_, surface_);
    // The display is shared by every context of the process and is never
    // terminated: that would unload the driver, and leak checking could then
    // no longer tell the driver's own allocations from ours.
}

bool HeadlessGLContext::makeCurrent() {
    // The surface is compared as well, because the same context may be current with another one.
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface_)
        return true;
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

bool HeadlessGLContext::makeCurrentFor(void* self) {
    return static_cast<HeadlessGLContext*>(self)->makeCurrent();
}

std::vector<unsigned char> HeadlessGLContext::readPixels() {
    std::vector<unsigned char> pixels(std::size_t(width_) * std::size_t(height_) * 4);
    if (!makeCurrent()) return {};
    glFinish();
    // Rows are packed without padding to fit the buffer: with an alignment of 8, a width of 3
    // would take 16 bytes a row instead of 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void bindWhiteTextures(unsigned int textures[2]) {
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(2, textures);
    for (int unit = 0; unit < 2; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glActiveTexture(GL_TEXTURE0);
}
