// Drawing on a real OpenGL context: Mesa's software renderer, headless.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "testhost/HeadlessGLContext.h"
#include "testsupport/MeshBuilder.h"

namespace {

// Clip coordinates run from -1 to 1 over these pixels, so c falls on pixel (c + 1) * 16: -0.5 is 8
// and 1 is 32. The corner values in the tests are chosen to land on whole pixels, which lets the
// maps be compared exactly.
constexpr int kSize = 32;

// A square from (x0, y0) to (x1, y1) in clip coordinates: two triangles
// facing +z, with a normal and texture coordinates per corner.
MeshSpec square(float x0, float y0, float x1, float y1) {
    // Positions and texture coordinates share the index order 0 1 2, 0 2 3, counter-clockwise seen
    // from +z. The six corners all name the single normal, hence the third index list of zeros.
    return {{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}},
            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
            {{0, 0, 1}},
            {0, 1, 2, 0, 2, 3},
            {0, 1, 2, 0, 2, 3},
            {0, 0, 0, 0, 0, 0},
            std::nullopt};
}

// Which pixels are lit, row by row from the bottom, as '#' and '.'.
std::string coverage(const std::vector<unsigned char>& rgba) {
    std::string map;
    for (int y = 0; y < kSize; ++y) {
        // The red byte alone decides: the tests draw white on black, so 127 splits the two
        // cleanly.
        for (int x = 0; x < kSize; ++x) map += rgba[4 * std::size_t(y * kSize + x)] > 127 ? '#' : '.';
        map += '\n';
    }
    return map;
}
// The map of a rectangle of pixels [x0, x1) x [y0, y1).
std::string rectangle(int x0, int y0, int x1, int y1) {
    std::string map;
    for (int y = 0; y < kSize; ++y) {
        // The upper ends are excluded, so rectangle(0, 0, 0, 0) is a map of dots, the expected
        // image of an untouched surface.
        for (int x = 0; x < kSize; ++x) map += x >= x0 && x < x1 && y >= y0 && y < y1 ? '#' : '.';
        map += '\n';
    }
    return map;
}

struct TextureState {
    GLint activeUnit;
    bool enabled0, enabled1;
    GLint mode0, mode1;
    bool operator==(const TextureState& o) const {
        return activeUnit == o.activeUnit && enabled0 == o.enabled0 && enabled1 == o.enabled1 &&
               mode0 == o.mode0 && mode1 == o.mode1;
    }
};
void PrintTo(const TextureState& s, std::ostream* out) {
    *out << "active 0x" << std::hex << s.activeUnit << ", 2D " << s.enabled0 << "/" << s.enabled1
         << ", modes 0x" << s.mode0 << "/0x" << s.mode1;
}

// Read with the GL's own queries; the active unit is put back.
TextureState textureState() {
    TextureState state{};
    // The active unit must be saved before the switches below, because the enable flag and the
    // environment mode are read for whichever unit is active.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &state.activeUnit);
    glActiveTexture(GL_TEXTURE0);
    state.enabled0 = glIsEnabled(GL_TEXTURE_2D);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &state.mode0);
    glActiveTexture(GL_TEXTURE1);
    state.enabled1 = glIsEnabled(GL_TEXTURE_2D);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &state.mode1);
    glActiveTexture(static_cast<GLenum>(state.activeUnit));
    return state;
}

class RealGL : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        gl = HeadlessGLContext::create(kSize, kSize, &why);
        // The skip returns from here with gl empty. TearDown still runs after it, which is why it
        // tests gl first.
        if (!gl) GTEST_SKIP() << "no OpenGL context: " << why;
        // A blend then draws white, like plain drawing.
        bindWhiteTextures(textures);
        glColor3f(1, 1, 1);
    }
    void TearDown() override {
        // A test may have left another context current, so this one is made current again before
        // its errors are read and its textures deleted.
        if (gl && gl->makeCurrent()) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glDeleteTextures(2, textures);
        }
    }

    // Makes the fixture's context current and clears to opaque black before running the drawing,
    // so that nothing of an earlier image shows in the returned map.
    std::string draw(const std::function<void()>& drawing) {
        gl->makeCurrent();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawing();
        return coverage(gl->readPixels());
    }

    std::unique_ptr<HeadlessGLContext> gl;
    GLuint textures[2] = {0, 0};
};

TEST_F(RealGL, MeshCoversItsPixels) {
    // By (c + 1) * 16 the corners become x 8 to 24 and y 12 to 32. The different margins below and
    // above would show an image drawn upside down.
    auto mesh = buildMesh(square(-0.5f, -0.25f, 0.5f, 1));
    EXPECT_EQ(draw([&] { mesh->renderOnContext(gl->renderingContext()); }),
              rectangle(8, 12, 24, 32));
}

TEST_F(RealGL, BlendAtZeroAndOneGivesEachMeshsImage) {
    auto left = buildMesh(square(-1, -1, -0.5f, 0.5f));
    auto right = buildMesh(square(0, 0, 1, 0.75f));
    const std::string leftImage = draw([&] { left->renderOnContext(gl->renderingContext()); });
    const std::string rightImage = draw([&] { right->renderOnContext(gl->renderingContext()); });
    // Both images are pinned to known rectangles first. Otherwise the blend checks could pass by
    // comparing two equally wrong images.
    ASSERT_EQ(leftImage, rectangle(0, 0, 8, 24));
    ASSERT_EQ(rightImage, rectangle(16, 16, 32, 28));

    EXPECT_EQ(draw([&] { left->blendedRenderOnContext(gl->renderingContext(), right.get(), 0); }),
              leftImage);
    EXPECT_EQ(draw([&] { left->blendedRenderOnContext(gl->renderingContext(), right.get(), 1); }),
              rightImage);
    // Halfway, each corner is the mean of the two meshes' corners: x runs from -0.5 to 0.25 and y
    // from -0.5 to 0.625, which is pixels 8 to 20 and 8 to 26.
    EXPECT_EQ(draw([&] { left->blendedRenderOnContext(gl->renderingContext(), right.get(), 0.5); }),
              rectangle(8, 8, 20, 26));
}

TEST_F(RealGL, BlendLeavesBothUnitsOnUnitOneActiveAndUnitZeroReplacing) {
    auto a = buildMesh(square(-1, -1, 0, 0));
    auto b = buildMesh(square(0, 0, 1, 1));
    glActiveTexture(GL_TEXTURE1);
    // GL_ADD differs from the default GL_MODULATE, so a blend that set unit one's mode would be
    // noticed.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);  // the caller's, kept
    glActiveTexture(GL_TEXTURE0);
    const TextureState before = textureState();
    ASSERT_EQ(before, (TextureState{GL_TEXTURE0, false, false, GL_MODULATE, GL_ADD}));

    a->renderOnContext(gl->renderingContext());
    EXPECT_EQ(textureState(), before);

    a->blendedRenderOnContext(gl->renderingContext(), b.get(), 0.5);
    // Unlike the plain drawing above, the blend does not restore the state: code that draws after
    // it finds unit one active and texturing enabled on both units.
    EXPECT_EQ(textureState(), (TextureState{GL_TEXTURE1, true, true, GL_REPLACE, GL_ADD}));
}

TEST_F(RealGL, DrawsOnItsOwnContextWhateverContextIsCurrent) {
    auto other = HeadlessGLContext::create(kSize, kSize);
    ASSERT_TRUE(other);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    other->makeCurrent();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    auto mesh = buildMesh(square(-1, -1, 1, 1));
    mesh->renderOnContext(gl->renderingContext());  // other is current until now

    EXPECT_EQ(coverage(gl->readPixels()), rectangle(0, 0, kSize, kSize));
    // The mesh fills the whole surface, so drawing on the wrong context would light this map
    // instead of leaving it dark.
    EXPECT_EQ(coverage(other->readPixels()), rectangle(0, 0, 0, 0));
    // The other context is a local and is destroyed at the end of this body, so the fixture's is
    // made current first.
    gl->makeCurrent();
}

}  // namespace
