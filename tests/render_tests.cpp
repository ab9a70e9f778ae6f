// Plain and blended drawing, recorded call by call.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/FloatBits.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshBuilder.h"
#include "testsupport/RecordingContext.h"

namespace {

// As the first entry of a mesh's normal or texture index array, this value says that the mesh has
// none. In a later place it is treated like an index out of range.
constexpr std::uint32_t kMarker = kMorvexAbsentIndex;

// Builds one expected line, with the name followed by the values in parentheses. The separator is
// empty before the first value and ", " from then on. The result is compared with the recorded
// text character by character, so spacing matters.
std::string call(const char* name, std::initializer_list<float> values) {
    std::string text = std::string(name) + '(';
    const char* separator = "";
    for (float value : values) {
        text += separator + glFloat(value);
        separator = ", ";
    }
    return text + ')';
}
// The receiver's texture coordinates in a blend; z is left out.
std::string unit0(float s, float t) {
    return "glMultiTexCoord2fv(GL_TEXTURE0, " + glFloat(s) + ", " + glFloat(t) + ")";
}
// The other mesh's texture coordinates, sent to the second unit for the same corner.
std::string unit1(float s, float t) {
    return "glMultiTexCoord2fv(GL_TEXTURE1, " + glFloat(s) + ", " + glFloat(t) + ")";
}

// Has to stay above kBlendSetUp, which copies it: globals in one source file are initialised from
// top to bottom.
const std::string kBegin = "glBegin(GL_TRIANGLES)";
const std::string kEnd = "glEnd()";
// What a blend sends before its first corner, with glBegin included. Only unit 0 gets an
// environment mode; unit 1 is just enabled. The blend cases end with glEnd, so a call added after
// it to restore state would make them fail.
const std::vector<std::string> kBlendSetUp = {
    "glActiveTexture(GL_TEXTURE0)",
    "glEnable(GL_TEXTURE_2D)",
    "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE)",
    "glActiveTexture(GL_TEXTURE1)",
    "glEnable(GL_TEXTURE_2D)",
    kBegin,
};

// Joins call lists in the order given, so a case can put the shared set-up in front of its own
// corners.
std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One triangle; texture coordinates in another order than the positions,
// z of the texture coordinates never sent, a normal of length 2.
MeshSpec triangleA() {
    // The lists are positions, texture coordinates and normals, then the three index arrays in the
    // same order. Corner 0 takes position 0 but texture entry 2, so it is drawn with (0, 1) at (0,
    // 0, 0); code that used one index for both would show up at once.
    return {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
            {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}},
            {{0, 0, 2}},
            {0, 1, 2},
            {2, 1, 0},
            {0, 0, 0},
            "A"};
}
// One triangle with larger pools, in their own order.
MeshSpec triangleB() {
    // No corner names position 0, so (9, 9, 9) appears only when an index out of range falls back
    // to entry 0. The corners are (4, 0, 0), (2, 2, 2) and (0, 4, 2).
    return {{{9, 9, 9}, {4, 0, 0}, {0, 4, 2}, {2, 2, 2}},
            {{0.5f, 0.25f, 0}},
            {{0, 3, 0}, {1, 0, 0}},
            {1, 3, 2},
            {0, 0, 0},
            {0, 0, 1},
            "B"};
}
// Works on its own copy and overwrites just the first index. The other indices stay as they were,
// which shows that the first one alone decides.
MeshSpec without(MeshSpec spec, bool normals, bool textures) {
    if (normals) {
        spec.normals[0] = kMarker;
        spec.normalVertices.clear();  // must not be read
    }
    if (textures) {
        spec.textures[0] = kMarker;
        spec.textureVertices.clear();
    }
    return spec;
}
// count triangles without normals or texture coordinates.
MeshSpec strip(std::uint32_t count) {
    // Triangle f uses positions f, f + 1 and f + 2, so count triangles need count + 2 positions;
    // strip(10) has 12 positions and 30 indices. The y values alternate between 0 and 1.
    MeshSpec spec;
    for (std::uint32_t i = 0; i < count + 2; ++i)
        spec.vertices.push_back({float(i), float(i % 2), 0});
    for (std::uint32_t f = 0; f < count; ++f)
        for (std::uint32_t k = 0; k < 3; ++k) spec.faces.push_back(f + k);
    spec.textures.assign(spec.faces.size(), 0);
    spec.normals.assign(spec.faces.size(), 0);
    // Writes to the first index, so count must be at least 1.
    spec.textures[0] = spec.normals[0] = kMarker;
    return spec;
}

// One drawing and the calls it must produce. The defaults describe a plain drawing with a GL
// context, for which b and amount are not used.
struct DrawCase {
    const char* name;
    MeshSpec a;
    // BlendWithNull passes a null pointer as the other mesh, whatever b holds.
    enum { Plain, Blend, BlendWithNull } how = Plain;
    MeshSpec b = {};
    double amount = 0;
    std::vector<std::string> calls = {};
    bool fallsBackToPlain = false;  // then calls are those of plain drawing of a
    bool withContext = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes. It has to stay in the namespace of DrawCase.
void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

class Drawing : public testing::TestWithParam<DrawCase> {};

TEST_P(Drawing, SendsExactlyTheseCalls) {
    const DrawCase& c = GetParam();
    auto a = buildMesh(c.a);
    auto b = buildMesh(c.b);
    // With withContext false no GL call may be recorded, yet asks() must still be 1.
    auto context = morvex::make<RecordingContext>(c.withContext);
    LogCapture log;

    if (c.how == DrawCase::Plain)
        a->renderOnContext(context.get());
    else
        a->blendedRenderOnContext(context.get(), c.how == DrawCase::Blend ? b.get() : nullptr,
                                  c.amount);

    // The expected calls are not written out but recorded by drawing the same mesh plainly on a
    // second context. The fallback must match them exactly, so none of the blend's set-up may have
    // been sent before the face counts were compared. asks() is 2 on this path and 1 on the other.
    if (c.fallsBackToPlain) {
        auto plain = morvex::make<RecordingContext>();
        a->renderOnContext(plain.get());
        EXPECT_EQ(context->calls(), plain->calls());
        EXPECT_EQ(context->asks(), 2);
        // The counts are triangles, three indices each, with the receiver first. A null mesh
        // counts as 0, so triangleA blended with none logs (1 vs. 0), and the two strips log (12
        // vs. 10).
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      "Morvex3D:  Can't blend objects with different face counts: (" +
                      std::to_string(c.a.faces.size() / 3) + " vs. " +
                      std::to_string(c.how == DrawCase::Blend ? c.b.faces.size() / 3 : 0) + ")"});
    } else {
        EXPECT_EQ(context->calls(), c.calls);
        EXPECT_EQ(context->asks(), 1);
        EXPECT_TRUE(log.lines().empty());
    }
}

// Spoils the middle corner in all three arrays: position 7 of 3, a marker that is not in first
// place, and normal 5 of 1. Each falls back to entry 0 of its pool, so that corner is drawn with
// (0, 0), (0, 0, 2) and (0, 0, 0). The mesh still counts as having texture coordinates because its
// first index is valid.
MeshSpec lateMarkerAndStrayIndices() {
    MeshSpec spec = triangleA();
    spec.faces = {0, 7, 2};
    spec.textures = {2, kMarker, 0};
    spec.normals = {0, 5, 0};
    return spec;
}
// triangleB has four positions, so 30 is out of range and its second corner becomes (9, 9, 9).
MeshSpec strayPosition(MeshSpec spec) {
    spec.faces[1] = 30;
    return spec;
}
// Halfway between (0, 0, 2) and (0, 0, -2) lies the zero vector. Scaling that to length 1 divides
// 0 by 0, which is where the three non-numbers in the expected calls come from.
MeshSpec opposite(MeshSpec spec) {
    spec.normalVertices = {{0, 0, -2}};
    return spec;
}
// Every corner at p, without normals or texture coordinates.
MeshSpec pointTriangle(Morvex3DVector3 p) {
    // All three corners share one position, so a case using this mesh expects the same vertex call
    // three times.
    return without({{p}, {{0, 0, 0}}, {{0, 0, 1}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "point"}, true,
                   true);
}
// The face indices still name positions 0 to 2, but the pool is empty, so only glBegin and glEnd
// are expected.
MeshSpec noPositions() {
    MeshSpec spec = triangleA();
    spec.vertices.clear();
    return spec;
}

// Plain drawing uses the vector calls when the mesh has normals and the scalar ones otherwise. A
// blend sends a + (b - a) * amount without clamping: the second corner, (2, 0, 0) against (2, 2,
// 2), gives (2, -2, -2) at -1 and (2, 4, 4) at 2. Normals are sent only if both meshes have them,
// scaled to length 1 even at amount 0. Each texture unit depends on its own mesh alone. Two meshes
// with no triangles have equal counts, so they blend rather than fall back, and a null mesh counts
// as having none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Drawing,
    testing::Values(
        DrawCase{"normals and texture coordinates, two triangles",
                 {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                  {{0.5f, 0.5f, 7}, {0, 0, 7}, {1, 0, 7}, {1, 1, 7}, {0, 1, 7}},
                  {{0, 0, 1}, {0.5f, 0, 0}},
                  {0, 1, 2, 0, 2, 3},
                  {1, 2, 3, 1, 3, 4},
                  {0, 0, 0, 1, 1, 1},
                  "square"},
                 DrawCase::Plain, {}, 0,
                 {kBegin,
                  call("glTexCoord2fv", {0, 0}), call("glNormal3fv", {0, 0, 1}),
                  call("glVertex3fv", {0, 0, 0}),
                  call("glTexCoord2fv", {1, 0}), call("glNormal3fv", {0, 0, 1}),
                  call("glVertex3fv", {1, 0, 0}),
                  call("glTexCoord2fv", {1, 1}), call("glNormal3fv", {0, 0, 1}),
                  call("glVertex3fv", {1, 1, 0}),
                  call("glTexCoord2fv", {0, 0}), call("glNormal3fv", {0.5f, 0, 0}),
                  call("glVertex3fv", {0, 0, 0}),
                  call("glTexCoord2fv", {1, 1}), call("glNormal3fv", {0.5f, 0, 0}),
                  call("glVertex3fv", {1, 1, 0}),
                  call("glTexCoord2fv", {0, 1}), call("glNormal3fv", {0.5f, 0, 0}),
                  call("glVertex3fv", {0, 1, 0}),
                  kEnd}},
        DrawCase{"texture coordinates without normals: scalar forms", without(triangleA(), true, false),
                 DrawCase::Plain, {}, 0,
                 {kBegin, call("glTexCoord2f", {0, 1}), call("glVertex3f", {0, 0, 0}),
                  call("glTexCoord2f", {1, 0}), call("glVertex3f", {2, 0, 0}),
                  call("glTexCoord2f", {0, 0}), call("glVertex3f", {0, 2, 0}), kEnd}},
        DrawCase{"normals without texture coordinates", without(triangleA(), false, true),
                 DrawCase::Plain, {}, 0,
                 {kBegin, call("glNormal3fv", {0, 0, 2}), call("glVertex3fv", {0, 0, 0}),
                  call("glNormal3fv", {0, 0, 2}), call("glVertex3fv", {2, 0, 0}),
                  call("glNormal3fv", {0, 0, 2}), call("glVertex3fv", {0, 2, 0}), kEnd}},
        DrawCase{"neither", without(triangleA(), true, true), DrawCase::Plain, {}, 0,
                 {kBegin, call("glVertex3f", {0, 0, 0}), call("glVertex3f", {2, 0, 0}),
                  call("glVertex3f", {0, 2, 0}), kEnd}},
        DrawCase{"a later marker and stray indices name entry 0", lateMarkerAndStrayIndices(),
                 DrawCase::Plain, {}, 0,
                 {kBegin,
                  call("glTexCoord2fv", {0, 1}), call("glNormal3fv", {0, 0, 2}),
                  call("glVertex3fv", {0, 0, 0}),
                  call("glTexCoord2fv", {0, 0}), call("glNormal3fv", {0, 0, 2}),
                  call("glVertex3fv", {0, 0, 0}),
                  call("glTexCoord2fv", {0, 0}), call("glNormal3fv", {0, 0, 2}),
                  call("glVertex3fv", {0, 2, 0}),
                  kEnd}},
        DrawCase{"no triangles, null arrays", {}, DrawCase::Plain, {}, 0, {kBegin, kEnd}},
        DrawCase{"triangles but no positions", noPositions(), DrawCase::Plain, {}, 0,
                 {kBegin, kEnd}},
        DrawCase{"no GL context", triangleA(), DrawCase::Plain, {}, 0, {}, false, false},
        DrawCase{"blend without GL context", triangleA(), DrawCase::Blend, triangleB(), 0.5, {},
                 false, false},
        DrawCase{"blend of two meshes without triangles", {}, DrawCase::Blend, {}, 0.5,
                 lines({kBlendSetUp, {kEnd}})},
        DrawCase{"blend of a mesh without triangles with none", {}, DrawCase::BlendWithNull, {},
                 0.5, lines({kBlendSetUp, {kEnd}})},
        DrawCase{"blend with none", triangleA(), DrawCase::BlendWithNull, {}, 0.5, {}, true},
        DrawCase{"blend of 12 triangles with 10", strip(12), DrawCase::Blend, strip(10), 0.5, {},
                 true},
        DrawCase{"blend at 0: receiver's positions, unit normals; pools of other sizes",
                 triangleA(), DrawCase::Blend, triangleB(), 0,
                 lines({kBlendSetUp,
                        {unit0(0, 1), unit1(0.5f, 0.25f), call("glNormal3fv", {0, 0, 1}),
                         call("glVertex3f", {0, 0, 0}),
                         unit0(1, 0), unit1(0.5f, 0.25f), call("glNormal3fv", {0, 0, 1}),
                         call("glVertex3f", {2, 0, 0}),
                         unit0(0, 0), unit1(0.5f, 0.25f), call("glNormal3fv", {0, 0, 1}),
                         call("glVertex3f", {0, 2, 0}), kEnd}})},
        DrawCase{"blend at 1: the other's positions", triangleA(), DrawCase::Blend, triangleB(), 1,
                 lines({kBlendSetUp,
                        {unit0(0, 1), unit1(0.5f, 0.25f), call("glNormal3fv", {0, 1, 0}),
                         call("glVertex3f", {4, 0, 0}),
                         unit0(1, 0), unit1(0.5f, 0.25f), call("glNormal3fv", {0, 1, 0}),
                         call("glVertex3f", {2, 2, 2}),
                         unit0(0, 0), unit1(0.5f, 0.25f), call("glNormal3fv", {1, 0, 0}),
                         call("glVertex3f", {0, 4, 2}), kEnd}})},
        DrawCase{"blend at -1 extrapolates; the other without normals", triangleA(),
                 DrawCase::Blend, without(triangleB(), true, false), -1,
                 lines({kBlendSetUp,
                        {unit0(0, 1), unit1(0.5f, 0.25f), call("glVertex3f", {-4, 0, 0}),
                         unit0(1, 0), unit1(0.5f, 0.25f), call("glVertex3f", {2, -2, -2}),
                         unit0(0, 0), unit1(0.5f, 0.25f), call("glVertex3f", {0, 0, -2}),
                         kEnd}})},
        DrawCase{"blend at 2 extrapolates; the other without texture coordinates",
                 without(triangleA(), true, false), DrawCase::Blend,
                 without(triangleB(), false, true), 2,
                 lines({kBlendSetUp,
                        {unit0(0, 1), call("glVertex3f", {8, 0, 0}), unit0(1, 0),
                         call("glVertex3f", {2, 4, 4}), unit0(0, 0), call("glVertex3f", {0, 6, 4}),
                         kEnd}})},
        DrawCase{"blend with itself", triangleA(), DrawCase::Blend, triangleA(), 0.3,
                 lines({kBlendSetUp,
                        {unit0(0, 1), unit1(0, 1), call("glNormal3fv", {0, 0, 1}),
                         call("glVertex3f", {0, 0, 0}),
                         unit0(1, 0), unit1(1, 0), call("glNormal3fv", {0, 0, 1}),
                         call("glVertex3f", {2, 0, 0}),
                         unit0(0, 0), unit1(0, 0), call("glNormal3fv", {0, 0, 1}),
                         call("glVertex3f", {0, 2, 0}), kEnd}})},
        DrawCase{"opposite normals give three non-numbers", triangleA(), DrawCase::Blend,
                 opposite(triangleA()), 0.5,
                 lines({kBlendSetUp,
                        {unit0(0, 1), unit1(0, 1), call("glNormal3fv", {kNaN, kNaN, kNaN}),
                         call("glVertex3f", {0, 0, 0}),
                         unit0(1, 0), unit1(1, 0), call("glNormal3fv", {kNaN, kNaN, kNaN}),
                         call("glVertex3f", {2, 0, 0}),
                         unit0(0, 0), unit1(0, 0), call("glNormal3fv", {kNaN, kNaN, kNaN}),
                         call("glVertex3f", {0, 2, 0}), kEnd}})},
        // In single precision throughout these would be 0.180000007 and 1.37000012.
        DrawCase{"blend interpolates in double and rounds once", pointTriangle({0.1f, 0.3f, 0}),
                 DrawCase::Blend, pointTriangle({0.9f, 11, 0}), 0.1,
                 lines({kBlendSetUp,
                        {call("glVertex3f", {0.179999992f, 1.37f, 0}),
                         call("glVertex3f", {0.179999992f, 1.37f, 0}),
                         call("glVertex3f", {0.179999992f, 1.37f, 0}), kEnd}})},
        DrawCase{"blend with a stray position index in the other", without(triangleA(), true, true),
                 DrawCase::Blend, without(strayPosition(triangleB()), true, true), 1,
                 lines({kBlendSetUp,
                        {call("glVertex3f", {4, 0, 0}), call("glVertex3f", {9, 9, 9}),
                         call("glVertex3f", {0, 4, 2}), kEnd}})}),
    [](const testing::TestParamInfo<DrawCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so everything else becomes
        // '_'. Case names must still differ afterwards: "blend at 1" and "blend at -1" stay apart
        // because the minus sign leaves a second underscore. The cast is needed because isalnum is
        // undefined for negative char values.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The loaders give a mesh without texture coordinates a texture count of 0
// and a one-entry pool that every texture index names: that entry is drawn.
TEST(Drawing, LoaderMeshWithEmptyTextureCountDrawsItsOnlyEntry) {
    MeshSpec spec = triangleA();
    spec.textureVertices = {{0.25f, 0.75f, 0}};
    spec.textures = {0, 0, 0};
    auto mesh = buildMesh(spec);
    // Changes the count alone, after the mesh is built. The pool keeps its entry and the first
    // texture index is 0, not the marker, so the mesh must still be drawn with texture
    // coordinates.
    mesh->setTextureVertexCount(0);

    auto plain = morvex::make<RecordingContext>();
    mesh->renderOnContext(plain.get());
    // Entry 0 is glBegin and each corner then takes three calls: texture, normal, vertex. Texture
    // calls are therefore at 1, 4 and 7, and this checks the first and the last corner.
    EXPECT_EQ(plain->calls()[1], call("glTexCoord2fv", {0.25f, 0.75f}));
    EXPECT_EQ(plain->calls()[7], call("glTexCoord2fv", {0.25f, 0.75f}));

    auto blended = morvex::make<RecordingContext>();
    mesh->blendedRenderOnContext(blended.get(), mesh.get(), 0.5);
    // The set-up fills entries 0 to 5, so the first corner starts at 6. The mesh is blended with
    // itself, so both units must get the same pair.
    EXPECT_EQ(blended->calls()[6], unit0(0.25f, 0.75f));
    EXPECT_EQ(blended->calls()[7], unit1(0.25f, 0.75f));
}

}  // namespace
