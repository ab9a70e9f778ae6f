// An offscreen OpenGL context for the tests, benchmarks and examples: EGL on
// Mesa's surfaceless platform (software rendering, no display, no GPU)
// drawing into a pbuffer, with a compatibility-profile context so that
// immediate mode works. It plays the host: it makes the context and hands
// the mesh drawing a morvex::GLRenderingContext over it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <MorvexCore/platform/GLRenderingContext.h>
#include <MorvexCore/platform/Ref.h>

class HeadlessGLContext {
public:
    // A context with a width x height RGBA colour buffer and a depth buffer,
    // current on the calling thread; null, with the reason in why, when none
    // can be made.
    static std::unique_ptr<HeadlessGLContext> create(int width, int height,
                                                     std::string* why = nullptr);
    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    bool makeCurrent();
    // The rendering-context object to draw with; it makes this context
    // current whenever it is asked for its GL context.
    morvex::RenderingContext* renderingContext() const { return rendering_.get(); }

    int width() const { return width_; }
    int height() const { return height_; }
    // The colour buffer as RGBA bytes, bottom row first (makes the context current).
    std::vector<unsigned char> readPixels();

private:
    HeadlessGLContext() = default;
    static bool makeCurrentFor(void* self);

    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    morvex::Ref<morvex::GLRenderingContext> rendering_;
};

// Makes two white 1 x 1 textures, binds them to units 0 and 1 of the current
// context and leaves unit 0 active. A blend enables texturing on both units;
// with these it keeps the colour it is given.
void bindWhiteTextures(unsigned int textures[2]);
