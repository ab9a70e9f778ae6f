// Plain and blended drawing, recorded call by call.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testsupport/FloatBits.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshBuilder.h"
#include "testsupport/RecordingContext.h"

namespace {

constexpr std::uint32_t kMarker = kMorvexAbsentIndex;

std::string call(const char* name, std::initializer_list<float> values) {
    std::string text = std::string(name) + '(';
    const char* separator = "";
    for (float value : values) {
        text += separator + glFloat(value);
        separator = ", ";
    }
    return text + ')';
}
std::string unit0(float s, float t) {
    return "glMultiTexCoord2fv(GL_TEXTURE0, " + glFloat(s) + ", " + glFloat(t) + ")";
}
std::string unit1(float s, float t) {
    return "glMultiTexCoord2fv(GL_TEXTURE1, " + glFloat(s) + ", " + glFloat(t) + ")";
}

const std::string kBegin = "glBegin(GL_TRIANGLES)";
const std::string kEnd = "glEnd()";
const std::vector<std::string> kBlendSetUp = {
    "glActiveTexture(GL_TEXTURE0)",
    "glEnable(GL_TEXTURE_2D)",
    "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE)",
    "glActiveTexture(GL_TEXTURE1)",
    "glEnable(GL_TEXTURE_2D)",
    kBegin,
};

std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One triangle; texture coordinates in another order than the positions,
// z of the texture coordinates never sent, a normal of length 2.
MeshSpec triangleA() {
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
    return {{{9, 9, 9}, {4, 0, 0}, {0, 4, 2}, {2, 2, 2}},
            {{0.5f, 0.25f, 0}},
            {{0, 3, 0}, {1, 0, 0}},
            {1, 3, 2},
            {0, 0, 0},
            {0, 0, 1},
            "B"};
}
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
    MeshSpec spec;
    for (std::uint32_t i = 0; i < count + 2; ++i)
        spec.vertices.push_back({float(i), float(i % 2), 0});
    for (std::uint32_t f = 0; f < count; ++f)
        for (std::uint32_t k = 0; k < 3; ++k) spec.faces.push_back(f + k);
    spec.textures.assign(spec.faces.size(), 0);
    spec.normals.assign(spec.faces.size(), 0);
    spec.textures[0] = spec.normals[0] = kMarker;
    return spec;
}

struct DrawCase {
    const char* name;
    MeshSpec a;
    enum { Plain, Blend, BlendWithNull } how = Plain;
    MeshSpec b = {};
    double amount = 0;
    std::vector<std::string> calls = {};
    bool fallsBackToPlain = false;  // then calls are those of plain drawing of a
    bool withContext = true;
};

void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

class Drawing : public testing::TestWithParam<DrawCase> {};

TEST_P(Drawing, SendsExactlyTheseCalls) {
    const DrawCase& c = GetParam();
    auto a = buildMesh(c.a);
    auto b = buildMesh(c.b);
    auto context = morvex::make<RecordingContext>(c.withContext);
    LogCapture log;

    if (c.how == DrawCase::Plain)
        a->renderOnContext(context.get());
    else
        a->blendedRenderOnContext(context.get(), c.how == DrawCase::Blend ? b.get() : nullptr,
                                  c.amount);

    if (c.fallsBackToPlain) {
        auto plain = morvex::make<RecordingContext>();
        a->renderOnContext(plain.get());
        EXPECT_EQ(context->calls(), plain->calls());
        EXPECT_EQ(context->asks(), 2);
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

MeshSpec lateMarkerAndStrayIndices() {
    MeshSpec spec = triangleA();
    spec.faces = {0, 7, 2};
    spec.textures = {2, kMarker, 0};
    spec.normals = {0, 5, 0};
    return spec;
}
MeshSpec strayPosition(MeshSpec spec) {
    spec.faces[1] = 30;
    return spec;
}
MeshSpec opposite(MeshSpec spec) {
    spec.normalVertices = {{0, 0, -2}};
    return spec;
}
// Every corner at p, without normals or texture coordinates.
MeshSpec pointTriangle(Morvex3DVector3 p) {
    return without({{p}, {{0, 0, 0}}, {{0, 0, 1}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "point"}, true,
                   true);
}
MeshSpec noPositions() {
    MeshSpec spec = triangleA();
    spec.vertices.clear();
    return spec;
}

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
    mesh->setTextureVertexCount(0);

    auto plain = morvex::make<RecordingContext>();
    mesh->renderOnContext(plain.get());
    EXPECT_EQ(plain->calls()[1], call("glTexCoord2fv", {0.25f, 0.75f}));
    EXPECT_EQ(plain->calls()[7], call("glTexCoord2fv", {0.25f, 0.75f}));

    auto blended = morvex::make<RecordingContext>();
    mesh->blendedRenderOnContext(blended.get(), mesh.get(), 0.5);
    EXPECT_EQ(blended->calls()[6], unit0(0.25f, 0.75f));
    EXPECT_EQ(blended->calls()[7], unit1(0.25f, 0.75f));
}

// Corners are drawn in runs; a run with an index outside its pool redirects
// that index to entry 0 and leaves the other corners, and the other runs, as
// their indices say.
TEST(Drawing, IndicesOutsideTheirPoolsAreRedirectedWhereverTheyStand) {
    MeshSpec spec;
    for (int i = 0; i < 50; ++i) {
        spec.vertices.push_back({float(i), 0, 1});
        spec.normalVertices.push_back({0, float(i), 0});
        spec.textureVertices.push_back({float(i), 0.5f, 0});
    }
    const std::uint32_t corners = 900;
    for (std::uint32_t c = 0; c < corners; ++c) {
        spec.faces.push_back(c % 50);
        spec.normals.push_back((c * 7) % 50);
        spec.textures.push_back((c * 3) % 50);
    }
    spec.faces[400] = 50;            // second run
    spec.normals[899] = 1000;        // last corner of the last run
    spec.textures[5] = kMarker;      // not the first entry: an index outside the pool
    auto context = morvex::make<RecordingContext>();
    buildMesh(spec)->renderOnContext(context.get());
    const auto& calls = context->calls();
    ASSERT_EQ(calls.size(), 2 + 3 * std::size_t{corners});
    const auto named = [](std::uint32_t index) { return index < 50 ? index : 0u; };
    for (std::uint32_t c = 0; c < corners; ++c) {
        const float t = float(named(spec.textures[c])), n = float(named(spec.normals[c])),
                    p = float(named(spec.faces[c]));
        ASSERT_EQ(calls[1 + 3 * c], call("glTexCoord2fv", {t, 0.5f})) << c;
        ASSERT_EQ(calls[2 + 3 * c], call("glNormal3fv", {0, n, 0})) << c;
        ASSERT_EQ(calls[3 + 3 * c], call("glVertex3fv", {p, 0, 1})) << c;
    }
}

// The blend works its normals out several corners at once: every one must be
// what NormalizeMorvex3DVector3 makes of the blend, for any number of
// corners, for hard values (zero, opposite, overflowing, underflowing,
// infinite and NaN normals) and for indices outside the pool.
TEST(Drawing, BlendedNormalsAreThoseOfTheVectorFunction) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Morvex3DVector3> hard = {
        {0, 0, 0}, {1e20f, 0, 0}, {1e-30f, 0, 0}, {kInf, 1, 0}, {kNaN, 0, 1}, {-0.0f, 0, -1}, {3, 4, 0}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (std::uint32_t triangles : {1u, 2u, 11u, 37u, 64u}) {
        SCOPED_TRACE(triangles);
        MeshSpec a, b;
        for (MeshSpec* spec : {&a, &b}) {
            spec->vertices = {{0, 0, 0}};
            spec->normalVertices = hard;
            for (int i = 0; i < 40; ++i) spec->normalVertices.push_back({value(random), value(random), value(random)});
            for (std::uint32_t c = 0; c < 3 * triangles; ++c) {
                spec->faces.push_back(0);
                spec->textures.push_back(kMarker);
                // Now and then an index beyond the pool, which names entry 0.
                spec->normals.push_back(static_cast<std::uint32_t>(random() % 50));
            }
            spec->normals[0] = static_cast<std::uint32_t>(random() % 40);  // not the marker
        }
        for (double t : {0.5, 0.3, -1.0}) {
            auto context = morvex::make<RecordingContext>();
            buildMesh(a)->blendedRenderOnContext(context.get(), buildMesh(b).get(), t);
            std::vector<std::string> normals;
            for (const std::string& line : context->calls())
                if (line.rfind("glNormal3fv", 0) == 0) normals.push_back(line);
            ASSERT_EQ(normals.size(), 3 * triangles);
            for (std::uint32_t c = 0; c < 3 * triangles; ++c) {
                const auto entry = [](const MeshSpec& spec, std::uint32_t corner) {
                    const std::uint32_t i = spec.normals[corner];
                    return spec.normalVertices[i < spec.normalVertices.size() ? i : 0];
                };
                const Morvex3DVector3 na = entry(a, c), nb = entry(b, c);
                const auto mix = [t](float p, float q) {
                    return static_cast<float>(static_cast<double>(p) + static_cast<double>(q - p) * t);
                };
                Morvex3DVector3 n{mix(na.x, nb.x), mix(na.y, nb.y), mix(na.z, nb.z)};
                NormalizeMorvex3DVector3(&n);
                EXPECT_EQ(normals[c], call("glNormal3fv", {n.x, n.y, n.z})) << "corner " << c << " at " << t;
            }
        }
    }
}

}  // namespace
