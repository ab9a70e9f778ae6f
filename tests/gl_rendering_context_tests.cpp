// The rendering context over a host's GL context, with a GL library of the
// tests' own behind its proc-address function.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/MeshBuilder.h"
#include "testsupport/RecordingContext.h"

namespace {

using morvex::GLProc;

// The fake GL library hands every call on to a recording context.
RecordingContext* recorder = nullptr;
const morvex::GLEntryPoints& recorded() { return recorder->CGLContextObj()->entryPoints; }
void* recordingHandle() { return recorder->CGLContextObj()->handle; }

// The fake GL function behind the table entry at member.
template <auto member>
struct Fake;
template <class... Args, void (*morvex::GLEntryPoints::*member)(morvex::GLContextHandle, Args...)>
struct Fake<member> {
    static void call(Args... args) { (recorded().*member)(recordingHandle(), args...); }
};

const char* missingEntryPoint = nullptr;
int lookUps = 0;

GLProc fakeGetProcAddress(const char* name) {
    ++lookUps;
    if (missingEntryPoint && std::strcmp(name, missingEntryPoint) == 0) return nullptr;
    struct Entry {
        const char* name;
        GLProc function;
    };
    static const Entry entries[] = {
#define FAKE_ENTRY(member, function, signature) \
    {#function, reinterpret_cast<GLProc>(&Fake<&morvex::GLEntryPoints::member>::call)},
        MORVEX_GL_ENTRY_POINTS(FAKE_ENTRY)
#undef FAKE_ENTRY
    };
    for (const Entry& entry : entries)
        if (std::strcmp(name, entry.name) == 0) return entry.function;
    return nullptr;
}

struct Host {
    bool canMakeCurrent = true;
    int madeCurrent = 0;
};
bool makeCurrent(void* host) {
    auto* h = static_cast<Host*>(host);
    ++h->madeCurrent;
    return h->canMakeCurrent;
}

class GLRenderingContextTest : public testing::Test {
protected:
    void SetUp() override {
        recorder = direct.get();
        missingEntryPoint = nullptr;
        lookUps = 0;
    }
    morvex::Ref<morvex::GLRenderingContext> contextOver(Host& host) {
        return morvex::make<morvex::GLRenderingContext>(
            morvex::GLHostContext{fakeGetProcAddress, makeCurrent, &host});
    }
    morvex::Ref<RecordingContext> direct = morvex::make<RecordingContext>();
};

MeshSpec triangle(bool withNormals) {
    MeshSpec spec{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  {{0.25f, 0.5f, 0}, {0.75f, 0.5f, 0}},
                  {{0, 0, 1}},
                  {0, 1, 2},
                  {0, 1, 0},
                  {0, 0, 0},
                  std::nullopt};
    if (!withNormals) spec.normals[0] = kMorvexAbsentIndex;
    return spec;
}

// Every entry of the table reaches its GL function with its arguments in
// order: drawing through the context records what drawing on the recorder does.
TEST_F(GLRenderingContextTest, EveryEntryPointForwardsItsArguments) {
    auto withNormals = buildMesh(triangle(true));
    auto withoutNormals = buildMesh(triangle(false));
    auto draw = [&](morvex::RenderingContext* context) {
        withNormals->renderOnContext(context);
        withoutNormals->renderOnContext(context);
        withNormals->blendedRenderOnContext(context, withoutNormals.get(), 0.5);
    };
    auto expected = morvex::make<RecordingContext>();
    draw(expected.get());

    Host host;
    auto context = contextOver(host);
    draw(context.get());
    EXPECT_EQ(direct->calls(), expected->calls());
    EXPECT_EQ(host.madeCurrent, 3);  // on every ask
    EXPECT_EQ(lookUps, 11);          // once, on the first
}

TEST_F(GLRenderingContextTest, AnswersNoContextWhenItCannotDraw) {
    struct Case {
        const char* what;
        bool canMakeCurrent;
        const char* missing;
    };
    for (const Case& c : {Case{"cannot make current", false, nullptr},
                          Case{"no glBegin", true, "glBegin"},
                          Case{"no OpenGL 1.3", true, "glMultiTexCoord2fv"}}) {
        SCOPED_TRACE(c.what);
        missingEntryPoint = c.missing;
        Host host{c.canMakeCurrent};
        auto context = contextOver(host);
        EXPECT_EQ(context->CGLContextObj(), nullptr);
        buildMesh(triangle(true))->renderOnContext(context.get());
        EXPECT_TRUE(direct->calls().empty());
    }
}

}  // namespace
