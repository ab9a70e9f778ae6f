// The 3DS loader over lib3ds: fixture files written by lib3ds' own writer,
// records built in memory for what no file can hold, and the 3DS models of
// Debian's assimp-testmodels.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "CaseName.h"
#include "testsupport/FloatBits.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshBuilder.h"
#include "testsupport/MeshChecks.h"
#include "testsupport/ThreeDSFixture.h"

#include <lib3ds/chunk.h>

namespace {

using Lines = std::vector<std::string>;

// A path of its own for each test, so that tests can run side by side.
std::string fixturePath() {
    // There is a current test only while one runs, so this may be called from test bodies and
    // their helpers, not from static initialisers or parameter lists.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests' names
    // The process id keeps apart two runs of the same test in different processes.
    return testing::TempDir() + "morvex3ds_" + name + "_" + std::to_string(getpid()) + ".3ds";
}

// What one load gave: the array, null when the load was refused; the lines it logged; and the
// path, which the expected lines repeat.
struct Load {
    morvex::Ref<MorvexMeshArray> meshes;
    Lines lines;
    std::string path;
};

Load loadPath(const std::string& path) {
    // The capture has to stand before the load starts, or the first lines would be missed.
    LogCapture log;
    Load load;
    load.meshes = morvex::adopt(load3DSFile(path.c_str()));
    load.lines = log.lines();
    load.path = path;
    return load;
}

Load loadFixture(const std::vector<FixtureMesh>& meshes, const std::vector<FixtureNode>& nodes) {
    const std::string path = fixturePath();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_TRUE(saveFixtureFile(path, meshes, nodes));
    Load load = loadPath(path);
    // The file is gone before the test looks at the result, so load.path serves only as text from
    // here on.
    std::remove(path.c_str());
    return load;
}

// The lines from the first that starts a node or mesh walk on, without the
// load's own first two.
Lines walkLines(const Load& load) {
    // The two lines skipped are "3DSL Loading" and "3DSL Loaded". A refused load has no more than
    // two, and gives an empty list instead of an iterator past the end.
    return load.lines.size() > 2 ? Lines(load.lines.begin() + 2, load.lines.end()) : Lines();
}

std::string nameOf(const Morvex3DObject& mesh) { return mesh.getName().value_or("<none>"); }

std::vector<std::string> namesOf(const MorvexMeshArray& meshes) {
    std::vector<std::string> names;
    for (const Morvex3DObject* mesh : meshes) names.push_back(nameOf(*mesh));
    return names;
}

void expectIndicesInPools(const Morvex3DObject& mesh) {
    const auto outside = firstIndexOutsidePool(mesh);
    EXPECT_FALSE(outside) << nameOf(mesh) << ": corner " << outside.value_or(0) << " outside its pool";
}

// What a loaded mesh must be: indices inside their pools, and bounds as
// calculateBounds gives them.
void expectSound(const Morvex3DObject& mesh) {
    expectIndicesInPools(mesh);
    // The mesh is const and calculateBounds overwrites the bounds, so the recomputing happens on a
    // copy. A failing ASSERT below leaves only this helper, not the test that called it.
    auto copy = morvex::adopt(Morvex3DObject::initWithObject(&mesh));
    ASSERT_TRUE(copy);
    copy->calculateBounds();
    EXPECT_TRUE(sameVector(*copy->getMinBound(), *mesh.getMinBound())) << nameOf(mesh);
    EXPECT_TRUE(sameVector(*copy->getMaxBound(), *mesh.getMaxBound())) << nameOf(mesh);
}

// The 10 keeps the points off one line, which a 9 would put them on, so that the face has a
// normal: the edges (3, 3, 3) and (6, 6, 7) have the cross product (3, -3, 0).
FixtureMesh triangle(const std::string& name) {
    return {name, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, {{0.25f, 0.75f}, {0.5f, 1}, {1, 0}},
            {{0, 1, 2}}, std::nullopt};
}

// The name picks the mesh that the node places, and the instance becomes the name of the converted
// mesh. The one scale key is 1 on each axis, so scaling changes nothing unless a test replaces it.
FixtureNode objectNode(const std::string& name, const std::string& instance, std::uint16_t id) {
    FixtureNode node = fixtureNode(LIB3DS_OBJECT_NODE, name, id);
    node.instance = instance;
    node.scales = {{1, 1, 1}};
    return node;
}

const Morvex3DVector3 kOrigin{0, 0, 0};

}  // namespace

// --- matrixVector -----------------------------------------------------------

struct MatrixCase {
    const char* what;
    // Given row by row: m[r][3] is the fourth element of row r. in and out are the vector before
    // and after the call.
    float m[4][4];
    float in[3];
    float out[3];
};

class MatrixVectorTest : public testing::TestWithParam<MatrixCase> {};

TEST_P(MatrixVectorTest, TransformsByRows) {
    const MatrixCase& c = GetParam();
    // matrixVector changes its vector in place, so it works on copies; the copy of the matrix is
    // compared with the original afterwards.
    float v[3] = {c.in[0], c.in[1], c.in[2]};
    float m[4][4];
    std::memcpy(m, c.m, sizeof m);
    matrixVector(m, v);
    // A comparison with a tolerance would not do here: the rounding case differs from a
    // double-precision sum by a single step.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameFloat(v[k], c.out[k])) << k << ": " << v[k];
    EXPECT_EQ(std::memcmp(m, c.m, sizeof m), 0) << "the matrix is not changed";
}

// Half the step from 1 to the next float above it. The sum of 1 and this lies exactly between the
// two and rounds to the even one, which is 1.
constexpr float kHalfUlpOfOne = 5.9604645e-08f;  // 2^-24

// In the first case 1 + 5, 2 + 6 and 3 + 7 give (6, 8, 10). In the last, the rows pick y, z and x,
// so (1, 2, 3) becomes (2, 3, 1); reading columns instead would give (3, 1, 2).
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixVectorTest,
    testing::Values(
        MatrixCase{"fourth element of each row added",
                   {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}}, {1, 2, 3}, {6, 8, 10}},
        MatrixCase{"fourth row never read",
                   {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}, {1, 2, 3}, {1, 2, 3}},
        // 1 + 2^-24 rounds to 1 in single precision, twice; in double the two
        // halves would add up to one step above 1.
        MatrixCase{"single-precision sums, left to right",
                   {{1, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                   {1, kHalfUlpOfOne, kHalfUlpOfOne}, {1, kHalfUlpOfOne, kHalfUlpOfOne}},
        MatrixCase{"rows are read, not columns",
                   {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {9, 9, 9, 9}}, {1, 2, 3}, {2, 3, 1}}),
    CaseName());

// --- loading ------------------------------------------------------------------

TEST(Load3DSFile, OneObjectNodeBecomesOnePlacedMesh) {
    FixtureNode node = objectNode("box", "boxInstance", 0);
    // Offsets and scales differ on each axis, so that a mix-up shows. The point (1, 2, 3) gives
    // 1·2 + 10 = 12, then 3·4 + 30 = 42 from its z, then 2·3 + 20 = 26 from its y.
    node.positions = {{10, 20, 30}};
    node.scales = {{2, 3, 4}};
    const Load load = loadFixture({triangle("box")}, {node});

    ASSERT_TRUE(load.meshes);
    // The closing line appears twice because the conversion of a mesh logs it once and the whole
    // load logs it once more at the end.
    EXPECT_EQ(load.lines, (Lines{"3DSL Loading " + load.path + "...", "3DSL Loaded " + load.path,
                                 "Node 0's name: box  Type: [2]",
                                 "   * Node's instance: [boxInstance]",
                                 "3DSL Vertices: 3 Textures: 3 Normals: 3  Faces: 1",
                                 "3DSL import complete", "3DSL import complete"}));
    ASSERT_EQ(load.meshes->count(), 1u);
    const Morvex3DObject& mesh = *(*load.meshes)[0];
    EXPECT_EQ(nameOf(mesh), "boxInstance");
    EXPECT_EQ(mesh.retainCount(), 1u) << "the array holds the only reference";
    // (x·sx + px, z·sz + pz, y·sy + py)
    EXPECT_EQ(verticesOf(mesh), (std::vector<Morvex3DVector3>{
                                    {12, 42, 26}, {18, 54, 35}, {24, 70, 44}}));
    // The corners come out in reverse order. Exchanging Y and Z mirrors the mesh, which turns the
    // winding of a face round, and the reversal turns it back.
    EXPECT_EQ(facesOf(mesh), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(arrayOf(mesh.textures(), 3), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(arrayOf(mesh.normals(), 3), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(arrayOf(mesh.textureVertices(), 3),
              (std::vector<Morvex3DVector3>{{0.25f, 0.75f, 0}, {0.5f, 1, 0}, {1, 0, 0}}))
        << "v is kept as it is";
    ASSERT_EQ(mesh.normalVertexCount(), 3u);
    const Morvex3DVector3* normals = mesh.normalVertices();
    EXPECT_TRUE(sameVector(normals[0], normals[1]) && sameVector(normals[1], normals[2]));
    EXPECT_GT(std::fabs(normals[0].x) + std::fabs(normals[0].y) + std::fabs(normals[0].z), 0.5f)
        << "lib3ds' face normal, with Y and Z exchanged";
    // The bounds enclose the placed vertices, not the points of the file; here the first vertex is
    // the smallest on each axis and the third the largest.
    EXPECT_EQ(*mesh.getMinBound(), (Morvex3DVector3{12, 42, 26}));
    EXPECT_EQ(*mesh.getMaxBound(), (Morvex3DVector3{24, 70, 44}));
    EXPECT_TRUE(mesh.textures()[0] != kMorvexAbsentIndex && mesh.normals()[0] != kMorvexAbsentIndex);
}

TEST(Load3DSFile, TracksAreSampledAtHalfTime) {
    FixtureNode node = objectNode("box", "box", 0);
    // The first point of the mesh is the origin, so its vertex is the sampled position itself:
    // half way is (5, 10, 15) in the file and (5, 15, 10) in the mesh.
    node.positions = {{0, 0, 0}, {10, 20, 30}};
    const Load load = loadFixture({{"box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}}}, {node});
    ASSERT_TRUE(load.meshes && load.meshes->count() == 1);
    const Morvex3DVector3 first = (*load.meshes)[0]->vertices()[0];
    // Half way between the keys at frames 0 and 1, with Y and Z exchanged.
    EXPECT_NEAR(first.x, 5, 1e-4);
    EXPECT_NEAR(first.y, 15, 1e-4);
    EXPECT_NEAR(first.z, 10, 1e-4);
}

TEST(Load3DSFile, RotationTurnsThroughTheWorkingMatrix) {
    FixtureNode node = objectNode("box", "box", 0);
    // An axis and an angle in radians.
    node.rotation = FixtureRotation{{0, 0, 1}, static_cast<float>(M_PI / 2)};
    const Load load = loadFixture({{"box", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}, {{0, 1, 2}}}}, {node});
    ASSERT_TRUE(load.meshes && load.meshes->count() == 1);
    const Morvex3DObject& mesh = *(*load.meshes)[0];
    // A quarter turn about the file's Z axis moves X and Y into each other and
    // leaves Z, which lands on the mesh's Y.
    const Morvex3DVector3* v = mesh.vertices();
    // Either direction of turn is accepted, hence the absolute values. The comparison of v[0].z
    // with v[1].x then tells a turn from a mirror: a turn takes (1, 0) to (0, s) and (0, 1) to
    // (-s, 0), so the two have opposite signs.
    EXPECT_NEAR(std::fabs(v[0].z), 1, 1e-6);
    EXPECT_NEAR(v[0].x, 0, 1e-6);
    EXPECT_NEAR(std::fabs(v[1].x), 1, 1e-6);
    EXPECT_NEAR(v[1].z, 0, 1e-6);
    EXPECT_NEAR(v[0].z, -v[1].x, 1e-6) << "a turn, not a mirror";
    EXPECT_TRUE(sameVector(v[2], (Morvex3DVector3{0, 1, 0})));
}

TEST(Load3DSFile, TwoNodesNamingOneMeshGiveTwoMeshes) {
    FixtureNode left = objectNode("shared", "left", 0);
    left.positions = {{-5, 0, 0}};
    FixtureNode right = objectNode("shared", "", 1);
    right.positions = {{5, 0, 0}};
    const Load load = loadFixture({triangle("shared"), triangle("unnamed")}, {left, right});
    ASSERT_TRUE(load.meshes);
    // lib3ds keeps sibling nodes sorted by name; both nodes are named "shared".
    ASSERT_EQ(load.meshes->count(), 2u);
    std::vector<std::string> names = namesOf(*load.meshes);
    // With equal node names the order of the two meshes is not what this test is about, so the
    // names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "left"})) << "an empty instance name stays empty";
    for (const Morvex3DObject* mesh : *load.meshes) {
        // The first point has x = 1, so the offsets of -5 and 5 put it at -4 and 6. This shows
        // that the second conversion starts from the points of the file, not from those the first
        // one had placed.
        const float expected = nameOf(*mesh) == "left" ? -4.0f : 6.0f;
        EXPECT_EQ(mesh->vertices()[0].x, expected) << nameOf(*mesh);
        expectSound(*mesh);
    }
    EXPECT_FALSE(std::count(load.lines.begin(), load.lines.end(),
                            "nodes contained no meshes.  Falling back to mesh-searching..."))
        << "the mesh that no node names is not converted";
}

TEST(Load3DSFile, OtherNodesAndChildNodesAreNotConverted) {
    FixtureNode parent = objectNode("a", "parentInstance", 0);
    FixtureNode child = objectNode("b", "childInstance", 1);
    // Refers to the id of parent, 0, and not to a position in the list below.
    child.parent = 0;
    const Load load = loadFixture(
        {triangle("a"), triangle("b")},
        {parent, child, fixtureNode(LIB3DS_CAMERA_NODE, "camera", 2),
         fixtureNode(LIB3DS_LIGHT_NODE, "light", 3), fixtureNode(LIB3DS_TARGET_NODE, "target", 4)});
    ASSERT_TRUE(load.meshes);
    EXPECT_EQ(namesOf(*load.meshes), (std::vector<std::string>{"parentInstance"}));
    // Only top-level nodes are numbered: the camera is node 1 although its id is 2, and the child
    // b does not appear in the log at all.
    EXPECT_EQ(walkLines(load), (Lines{"Node 0's name: a  Type: [2]",
                                      "   * Node's instance: [parentInstance]",
                                      "3DSL Vertices: 3 Textures: 3 Normals: 3  Faces: 1",
                                      "3DSL import complete", "Node 1's name: camera  Type: [3]",
                                      "Node 2's name: light  Type: [5]",
                                      "Node 3's name: target  Type: [4]", "3DSL import complete"}));
}

TEST(Load3DSFile, FallbackConvertsMeshesNumberedOnFromTheNodes) {
    // Three top-level nodes, none convertible: a camera, a node naming a mesh
    // without faces and a node naming no mesh at all.
    const Load load = loadFixture(
        {{"empty", {{0, 0, 0}}, {}, {}, std::nullopt}, triangle("m1"), triangle("m2")},
        {fixtureNode(LIB3DS_CAMERA_NODE, "camera", 0), objectNode("empty", "emptyInstance", 1),
         objectNode("missing", "missingInstance", 2)});
    ASSERT_TRUE(load.meshes);
    EXPECT_EQ(namesOf(*load.meshes), (std::vector<std::string>{"m1", "m2"}));
    // Three nodes take the numbers 0 to 2, so the meshes begin at 3. The mesh without faces uses
    // up its number although nothing comes of it, which makes m1 number 4.
    EXPECT_EQ(walkLines(load),
              (Lines{"Node 0's name: camera  Type: [3]", "Node 1's name: empty  Type: [2]",
                     "   * Node's instance: [emptyInstance]", "Node 2's name: missing  Type: [2]",
                     "   * Node's instance: [missingInstance]",
                     "nodes contained no meshes.  Falling back to mesh-searching...",
                     "Mesh 3's name: empty", "Mesh 4's name: m1",
                     "3DSL Vertices: 3 Textures: 3 Normals: 3  Faces: 1", "3DSL import complete",
                     "Mesh 5's name: m2", "3DSL Vertices: 3 Textures: 3 Normals: 3  Faces: 1",
                     "3DSL import complete", "3DSL import complete"}));
    for (const Morvex3DObject* mesh : *load.meshes) {
        EXPECT_EQ(mesh->vertices()[0], (Morvex3DVector3{1, 3, 2})) << "no placement, Y and Z exchanged";
        expectSound(*mesh);
    }
}

TEST(Load3DSFile, FallbackIgnoresATranslationInTheFourthRow) {
    FixtureMesh mesh = triangle("moved");
    // The translation (5, 6, 7) stands in the fourth row and has no effect: (1, 2, 3) only has Y
    // and Z exchanged. FourthElementOfEachRowMovesPointsAndNormals puts the same numbers at the
    // ends of the rows, where they do move the points.
    mesh.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    const Load load = loadFixture({mesh}, {});
    ASSERT_TRUE(load.meshes && load.meshes->count() == 1);
    EXPECT_EQ((*load.meshes)[0]->vertices()[0], (Morvex3DVector3{1, 3, 2}));
}

TEST(Load3DSFile, NothingToConvertGivesAnEmptyArray) {
    const Load load = loadFixture({{"flat", {{0, 0, 0}, {1, 1, 1}}, {}, {}, std::nullopt}}, {});
    // An empty array, not null: null is what a refused load gives, and callers can tell the two
    // apart.
    ASSERT_TRUE(load.meshes);
    EXPECT_EQ(load.meshes->count(), 0u);
    EXPECT_EQ(walkLines(load), (Lines{"nodes contained no meshes.  Falling back to mesh-searching...",
                                      "Mesh 0's name: flat", "3DSL import complete"}));
}

TEST(Load3DSFile, MeshWithoutTexelsGetsOneZeroTexel) {
    FixtureMesh mesh = triangle("plain");
    mesh.texels.clear();
    const Load load = loadFixture({mesh}, {objectNode("plain", "plain", 0)});
    ASSERT_TRUE(load.meshes && load.meshes->count() == 1);
    const Morvex3DObject& result = *(*load.meshes)[0];
    // The count stays 0 although the pool holds one texel. The corners all carry index 0, and that
    // one texel gives them something to read.
    EXPECT_EQ(result.textureVertexCount(), 0u);
    ASSERT_NE(result.textureVertices(), nullptr);
    EXPECT_TRUE(sameVector(result.textureVertices()[0], kOrigin));
    EXPECT_EQ(arrayOf(result.textures(), 3), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_TRUE(std::count(load.lines.begin(), load.lines.end(),
                           "3DSL Vertices: 3 Textures: 0 Normals: 3  Faces: 1"));
}

TEST(Load3DSFile, NamesOutsideAsciiBecomeValidText) {
    // "caf\xE9" is Latin-1; "\xC3\xA9t\xC3\xA9" is already UTF-8.
    const Load load = loadFixture({triangle("caf\xE9")},
                                  {objectNode("caf\xE9", "\xC3\xA9t\xC3\xA9", 0)});
    ASSERT_TRUE(load.meshes && load.meshes->count() == 1);
    // Text that is already UTF-8 passes through as it is. Taking it for Latin-1 would turn the two
    // bytes of each letter into four.
    EXPECT_EQ(nameOf(*(*load.meshes)[0]), "\xC3\xA9t\xC3\xA9");
    // The single Latin-1 byte E9 becomes the two bytes C3 A9 in the log, while the node still
    // finds the mesh of the same name.
    EXPECT_EQ(walkLines(load)[0], "Node 0's name: caf\xC3\xA9  Type: [2]");
}

struct PathCase {
    const char* what;
    std::optional<std::string> path;  // none: a null path
    // The path as the log prints it, which differs from path only for null.
    std::string shown;
};

class Load3DSPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(Load3DSPathTest, FailsWithItsLines) {
    const PathCase& c = GetParam();
    LogCapture log;
    auto meshes = morvex::adopt(load3DSFile(c.path ? c.path->c_str() : nullptr));
    EXPECT_FALSE(meshes);
    EXPECT_EQ(log.lines(), (Lines{"3DSL Loading " + c.shown + "...", "Error loading " + c.shown}));
}

// The directory is a case of its own because Linux lets one be opened for reading, so an open that
// succeeds is not enough to accept a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Load3DSPathTest,
    testing::Values(PathCase{"null", std::nullopt, "(null)"},
                    PathCase{"missing", "/nonexistent/model.3ds", "/nonexistent/model.3ds"},
                    PathCase{"directory", "/", "/"},
                    PathCase{"not_ascii", "/nonexistent/mod\xC3\xA8le.3ds",
                             "/nonexistent/mod\xC3\xA8le.3ds"}),
    CaseName());

TEST(Load3DSFile, ExistingFileUnderANonAsciiNameIsRefused) {
    // The fixture itself is well formed and exists, so that only its name can be the reason for
    // the refusal.
    const std::string path = fixturePath() + "-\xC3\xA9.3ds";
    ASSERT_TRUE(saveFixtureFile(path, {triangle("m")}, {}));
    const Load load = loadPath(path);
    std::remove(path.c_str());
    EXPECT_FALSE(load.meshes);
    EXPECT_EQ(load.lines, (Lines{"3DSL Loading " + path + "...", "Error loading " + path}));
}

// --- converting records that no file written by lib3ds can hold ---------------

namespace {

// A record goes back through lib3ds' own free function, which also releases the point, texel and
// face arrays that the record owns.
struct RecordDeleter {
    void operator()(Lib3dsMesh* mesh) const noexcept { lib3ds_mesh_free(mesh); }
};
using MeshRecord = std::unique_ptr<Lib3dsMesh, RecordDeleter>;

MeshRecord record(const FixtureMesh& wanted) { return MeshRecord(newFixtureMesh(wanted)); }

}  // namespace

TEST(Lib3DSNodeToObject, FourthElementOfEachRowMovesPointsAndNormals) {
    FixtureMesh wanted = triangle("m");
    wanted.matrix = {{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}}};
    MeshRecord mesh = record(wanted);
    // Gives the one face the known normal (0, 0, 1). The matrix moves it like a point, to (5, 6,
    // 8), and exchanging Y and Z makes that (5, 8, 6).
    for (int k = 0; k < 3; ++k) mesh->faceL[0].normal[k] = k == 2 ? 1.0f : 0.0f;
    LogCapture log;
    auto object = morvex::adopt(lib3DSNodeToObject(nullptr, nullptr, mesh.get()));
    ASSERT_TRUE(object);
    // (1, 2, 3) moved by (5, 6, 7) is (6, 8, 10), and with Y and Z exchanged (6, 10, 8).
    EXPECT_EQ(object->vertices()[0], (Morvex3DVector3{6, 10, 8}));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(object->normalVertices()[k], (Morvex3DVector3{5, 8, 6})) << "not renormalised";
    EXPECT_EQ(*object->getMaxBound(), kOrigin) << "bounds are the loader's job";
    EXPECT_EQ(log.lines(), (Lines{"3DSL Vertices: 3 Textures: 3 Normals: 3  Faces: 1",
                                  "3DSL import complete"}));
}

TEST(Lib3DSNodeToObject, FaceOrderAndNormalIndices) {
    MeshRecord mesh = record({"m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {}, {{0, 1, 2}, {1, 3, 2}}});
    LogCapture log;
    auto object = morvex::adopt(lib3DSNodeToObject(nullptr, nullptr, mesh.get()));
    ASSERT_TRUE(object);
    // Each face is reversed on its own: (0, 1, 2) becomes 2, 1, 0 and (1, 3, 2) becomes 2, 3, 1.
    // Faces keep their order.
    EXPECT_EQ(facesOf(*object), (std::vector<std::uint32_t>{2, 1, 0, 2, 3, 1}));
    // Normals are not shared between faces: face f owns the normals 3f to 3f + 2, named in the
    // same reversed order, so the second face has 5, 4, 3 and two faces make six normals.
    EXPECT_EQ(arrayOf(object->normals(), 6), (std::vector<std::uint32_t>{2, 1, 0, 5, 4, 3}));
    EXPECT_EQ(object->normalVertexCount(), 6u);
}

TEST(Lib3DSNodeToObject, NodeAndMeshTogetherOrNeither) {
    MeshRecord mesh = record(triangle("m"));
    Lib3dsNode* node = lib3ds_node_new_object();
    LogCapture log;
    EXPECT_EQ(lib3DSNodeToObject(nullptr, node, mesh.get()), nullptr);
    EXPECT_EQ(lib3DSNodeToObject(nullptr, nullptr, nullptr), nullptr);
    // Both calls give null, but only one line is logged between the two of them.
    EXPECT_EQ(log.lines(), (Lines{"Node and mesh to the loader?  what's going on!  giving up."}));
    // The node has no owner here. The checks above are EXPECTs, so a failing one still reaches
    // this line.
    lib3ds_node_free(node);
}

// lib3ds does not check corner indices against the point count. Triangles
// naming a missing point are dropped; corners whose texel is missing use
// texel 0.
struct RangeCase {
    const char* what;
    FixtureMesh mesh;
    // False when no object may come out; faces and textures are then empty and are not looked at.
    bool converted;
    std::vector<std::uint32_t> faces, textures;
    Lines lines;
};

class IndexRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(IndexRangeTest, KeepsEveryIndexInsideItsPool) {
    const RangeCase& c = GetParam();
    // The record is built in memory because a file with such corners is refused as a whole, as
    // HostileFileTest shows, and would not reach the conversion.
    MeshRecord mesh = record(c.mesh);
    LogCapture log;
    auto object = morvex::adopt(lib3DSNodeToObject(nullptr, nullptr, mesh.get()));
    EXPECT_EQ(log.lines(), c.lines);
    ASSERT_EQ(bool(object), c.converted);
    // A null object that gets this far is what the case expects, and there is nothing more to
    // compare.
    if (!object) return;
    expectIndicesInPools(*object);
    EXPECT_EQ(facesOf(*object), c.faces);
    EXPECT_EQ(arrayOf(object->textures(), c.textures.size()), c.textures);
}

// In the last case two texels serve the corners 0, 1, 2 and 3, 2, 1. The corners 2, 3 and 2 have
// no texel, which makes the three of the log line. Reversed, the faces are 2, 1, 0 and 1, 2, 3,
// whose texels are 0, 1, 0 and 1, 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRangeTest,
    testing::Values(
        RangeCase{"point_beyond_the_pool",
                  {"m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 3}, {0, 1, 2}, {7, 0, 1}}},
                  true,
                  {2, 1, 0},
                  {0, 0, 0},
                  {"   * Dropped 2 of 3 faces: a corner names a point beyond the 3 points",
                   "3DSL Vertices: 3 Textures: 0 Normals: 3  Faces: 1", "3DSL import complete"}},
        RangeCase{"faces_without_points",
                  {"m", {}, {}, {{0, 1, 2}}},
                  false,
                  {},
                  {},
                  {"   * Dropped 1 of 1 faces: a corner names a point beyond the 0 points"}},
        RangeCase{"fewer_texels_than_points",
                  {"m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0}, {1, 0}}, {{0, 1, 2}, {3, 2, 1}}},
                  true,
                  {2, 1, 0, 1, 2, 3},
                  {0, 1, 0, 1, 0, 0},
                  {"   * 3 corners name a texel beyond the 2 texels and use texel 0",
                   "3DSL Vertices: 4 Textures: 2 Normals: 6  Faces: 2", "3DSL import complete"}}),
    CaseName());

// --- the 3DS models of Debian's assimp-testmodels --------------------------------

namespace {
const char* const kModels = "/usr/share/assimp/models/3DS";
}

TEST(Load3DSModels, EveryModelLoadsSoundly) {
    // These models come from a system package, so a machine without it skips the test instead of
    // failing it.
    if (!std::filesystem::is_directory(kModels)) GTEST_SKIP() << kModels << " is not installed";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kModels)) {
        std::string extension = entry.path().extension().string();
        // The cast matters for bytes above 127: where char is signed they are negative, and
        // std::tolower is undefined for negative values other than EOF.
        for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (extension != ".3ds") continue;
        ++files;
        const Load load = loadPath(entry.path().string());
        ASSERT_TRUE(load.meshes) << load.path;
        EXPECT_EQ(load.lines.back(), "3DSL import complete") << load.path;
        for (const Morvex3DObject* mesh : *load.meshes) {
            EXPECT_GT(mesh->faceCount(), 0u) << load.path;
            expectSound(*mesh);
        }
    }
    // Without a single model the loop checked nothing, which should show as skipped and not as
    // passed.
    if (files == 0) GTEST_SKIP() << "no 3DS models in " << kModels;
}

TEST(Load3DSModels, EmptyFileFails) {
    const std::string path = "/usr/share/assimp/models/invalid/empty.3ds";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    const Load load = loadPath(path);
    EXPECT_FALSE(load.meshes);
    EXPECT_EQ(load.lines, (Lines{"3DSL Loading " + path + "...", "Error loading " + path}));
}

// --- files that lib3ds 1.3 mishandles, refused before it sees them -----------

namespace {

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> bytes;
    if (!file) return bytes;
    // c is an int so that the byte 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);
    return bytes;
}

// Returns void because ASSERT_TRUE can only be used in such a function.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

std::uint32_t dwordAt(const std::vector<unsigned char>& b, std::size_t at) {
    // Lowest byte first: 06 00 00 00 is 6. The top byte is widened to unsigned before its shift,
    // as a value of 0x80 or more would not fit an int. The caller sees to it that four bytes are
    // there.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Stores the low 16 bits, lowest byte first, and drops the rest, which putDword relies on.
void putWord(std::vector<unsigned char>& b, std::size_t at, std::uint32_t value) {
    b[at] = static_cast<unsigned char>(value);
    b[at + 1] = static_cast<unsigned char>(value >> 8);
}

void putDword(std::vector<unsigned char>& b, std::size_t at, std::uint32_t value) {
    putWord(b, at, value);
    putWord(b, at + 2, value >> 16);
}

// Offsets of the chunks of a lib3ds-written file, in file order, with the
// offsets of their ancestors; only the containers the tests reach are opened.
struct FoundChunk {
    std::uint16_t id;
    // The offset of the chunk's header: a two-byte id, then a four-byte length at offset 2 that
    // counts the six header bytes too.
    std::size_t at;
    // Header offsets of the enclosing chunks, outermost first, without the chunk itself;
    // appendChunk lengthens these.
    std::vector<std::size_t> ancestors;
};

void findChunks(const std::vector<unsigned char>& b, std::size_t from, std::size_t end,
                std::vector<std::size_t> ancestors, std::vector<FoundChunk>& out) {
    while (from + 6 <= end) {
        const std::uint16_t id = static_cast<std::uint16_t>(b[from] | b[from + 1] << 8);
        const std::size_t length = dwordAt(b, from + 2);
        // A length below 6 would leave the walk standing still or inside a header, and one beyond
        // the container would run past its end; either ends the walk of this container.
        if (length < 6 || length > end - from) return;
        out.push_back({id, from, ancestors});
        std::size_t data = from + 6;
        // The data of a named object starts with its zero-terminated name. The loop leaves data
        // behind the zero, where the inner chunks begin: for the name "m" that is 8 bytes after
        // the start of the chunk.
        if (id == LIB3DS_NAMED_OBJECT)
            while (data < from + length && b[data++] != 0) {
            }
        // Other chunks hold plain data, which would be misread as headers if it were walked.
        if (id == LIB3DS_M3DMAGIC || id == LIB3DS_MDATA || id == LIB3DS_NAMED_OBJECT ||
            id == LIB3DS_N_TRI_OBJECT || id == LIB3DS_KFDATA || id == LIB3DS_OBJECT_NODE_TAG) {
            std::vector<std::size_t> inner = ancestors;
            inner.push_back(from);
            findChunks(b, data, from + length, inner, out);
        }
        from += length;
    }
}

// The offsets hold only until bytes are inserted; after an appendChunk the list has to be made
// again.
std::vector<FoundChunk> chunksOf(const std::vector<unsigned char>& b) {
    std::vector<FoundChunk> chunks;
    findChunks(b, 0, b.size(), {}, chunks);
    return chunks;
}

// The n-th chunk of the id (counting from 0).
const FoundChunk& chunk(const std::vector<FoundChunk>& chunks, std::uint16_t id, int n = 0) {
    // The id is compared first, so n counts down only on chunks of that id.
    for (const FoundChunk& c : chunks)
        if (c.id == id && n-- == 0) return c;
    // Static because the function returns a reference. A test that gets here has already failed,
    // and goes on with offset 0.
    static const FoundChunk none{0, 0, {}};
    ADD_FAILURE() << "no chunk 0x" << std::hex << id;
    return none;
}

// The parent id of a node: the word after the node's name and two flag words.
void setParentId(std::vector<unsigned char>& b, const FoundChunk& header, std::uint16_t parent) {
    std::size_t at = header.at + 6;
    while (b[at] != 0) ++at;
    // Steps over the closing zero and the two flag words. With the name "m" the zero is 7 bytes
    // after the start of the chunk and the parent id 12 bytes after it.
    putWord(b, at + 1 + 4, parent);
}

// Appends a chunk at the end of the container at `at`, lengthening the
// container and every chunk around it.
void appendChunk(std::vector<unsigned char>& b, const FoundChunk& container,
                 const std::vector<unsigned char>& chunkBytes) {
    // Taken before anything changes, from the length the container still has.
    const std::size_t end = container.at + dwordAt(b, container.at + 2);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), chunkBytes.begin(), chunkBytes.end());
    std::vector<std::size_t> around = container.ancestors;
    // These headers all stand before the insertion point, so their offsets are still right after
    // the insert. A 28-byte chunk added to an object node raises three lengths by 28: the node's,
    // that of the keyframe data around it and that of the whole file.
    around.push_back(container.at);
    for (std::size_t at : around)
        putDword(b, at + 2, dwordAt(b, at + 2) + static_cast<std::uint32_t>(chunkBytes.size()));
}

struct HostileCase {
    const char* what;
    std::vector<FixtureMesh> meshes;
    std::vector<FixtureNode> nodes;
    // Edits the bytes of the written file, and may lengthen them. Cases without it are refused for
    // what the fixture itself describes.
    std::function<void(std::vector<unsigned char>&)> spoil;  // none: as lib3ds wrote it
};

class HostileFileTest : public testing::TestWithParam<HostileCase> {};

FixtureNode childOf(FixtureNode node, std::uint16_t parent) {
    node.parent = parent;
    return node;
}

}  // namespace

// Each of these made lib3ds' own load crash, hang or leak; now the loader
// refuses the file as unreadable, and the sanitizer build shows that nothing
// leaks.
TEST_P(HostileFileTest, IsRefusedAsUnreadable) {
    const HostileCase& c = GetParam();
    const std::string path = fixturePath();
    ASSERT_TRUE(saveFixtureFile(path, c.meshes, c.nodes));
    if (c.spoil) {
        // Loading the file before it is spoiled shows that the refusal below comes from the edit
        // and not from the fixture.
        ASSERT_TRUE(loadPath(path).meshes) << "the file as lib3ds wrote it loads";
        std::vector<unsigned char> bytes = fileBytes(path);
        c.spoil(bytes);
        writeBytes(path, bytes);
    }
    const Load load = loadPath(path);
    std::remove(path.c_str());
    EXPECT_FALSE(load.meshes);
    EXPECT_EQ(load.lines, (Lines{"3DSL Loading " + path + "...", "Error loading " + path}));
}

// The first case is the smallest corner out of range: three points allow 0 to 2, and the face
// names 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFileTest,
    testing::Values(
        HostileCase{"corner_at_the_point_count",
                    {{"m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 3}}, std::nullopt}},
                    {},
                    nullptr},
        HostileCase{"faces_without_points", {{"m", {}, {}, {{0, 1, 2}}, std::nullopt}}, {}, nullptr},
        HostileCase{"chunk_of_length_0",
                    {triangle("m")},
                    {},
                    [](std::vector<unsigned char>& b) {
                        // Skips the id to reach the length field. A length of 0 is less than the
                        // header itself, and a reader that advances by it stays where it is.
                        putDword(b, chunk(chunksOf(b), LIB3DS_MESH_MATRIX).at + 2, 0);
                    }},
        HostileCase{"node_its_own_parent",
                    {triangle("m")},
                    {objectNode("m", "i", 7)},
                    [](std::vector<unsigned char>& b) {
                        // 7 is the id that the fixture gave this same node.
                        setParentId(b, chunk(chunksOf(b), LIB3DS_NODE_HDR), 7);
                    }},
        HostileCase{"cycle_of_parents",
                    {triangle("m")},
                    {objectNode("m", "a", 1), childOf(objectNode("m", "b", 2), 1)},
                    [](std::vector<unsigned char>& b) {
                        // The parent, written first, now names its child.
                        setParentId(b, chunk(chunksOf(b), LIB3DS_NODE_HDR, 0), 2);
                    }},
        // Without a NODE_ID chunk a node's id is its place among the nodes:
        // the second node, parent id 1, is its own parent.
        HostileCase{"node_without_id_naming_its_place",
                    {triangle("m")},
                    {objectNode("m", "a", 0), objectNode("m", "b", 5)},
                    [](std::vector<unsigned char>& b) {
                        // One list serves both edits, because neither changes a length or moves a
                        // byte.
                        const auto chunks = chunksOf(b);
                        // Only the id is overwritten. The length stays, so a reader can still step
                        // over the chunk it does not know.
                        putWord(b, chunk(chunks, LIB3DS_NODE_ID, 1).at, 0xB0FF);  // unknown
                        setParentId(b, chunk(chunks, LIB3DS_NODE_HDR, 1), 1);
                    }},
        // A second chunk of the track, with no keys, makes the keys of the
        // first repeat (found by fuzzing).
        HostileCase{"repeating_flag_from_a_later_chunk_of_the_track",
                    {triangle("m")},
                    {[] {
                        // Two keys at different places, written to frames 0 and 1, give the track
                        // something to repeat.
                        FixtureNode node = objectNode("m", "i", 0);
                        node.positions = {{1, 2, 3}, {4, 5, 6}};
                        return node;
                    }()},
                    [](std::vector<unsigned char>& b) {
                        // The start of the track's data, behind the six bytes of chunk header.
                        const std::size_t data = chunk(chunksOf(b), LIB3DS_POS_TRACK_TAG).at + 6;
                        // The track's own head takes 14 bytes and its first key 18, which leads to
                        // the frame number of the second key.
                        putDword(b, data + 14 + 18, 0);  // both keys at frame 0
                        // A chunk header and a track head, all zero: the key count stays 0, and
                        // only the id, the length and the repeat flag are filled in.
                        std::vector<unsigned char> again(6 + 14, 0);
                        putWord(again, 0, LIB3DS_POS_TRACK_TAG);
                        putDword(again, 2, static_cast<std::uint32_t>(again.size()));
                        putWord(again, 6, LIB3DS_REPEAT);
                        // Goes to the end of the same node, so it is read after the track that has
                        // the keys.
                        appendChunk(b, chunk(chunksOf(b), LIB3DS_OBJECT_NODE_TAG), again);
                    }},
        // lib3ds appends the keys of a second morph track through a pointer
        // it never set.
        HostileCase{"two_morph_tracks_with_keys",
                    {triangle("m")},
                    {objectNode("m", "i", 0)},
                    [](std::vector<unsigned char>& b) {
                        // flags, two unused words, one key: frame 0, no spline
                        // values, the name "a"
                        std::vector<unsigned char> morph(6 + 14 + 6 + 2, 0);
                        putWord(morph, 0, LIB3DS_MORPH_TRACK_TAG);
                        putDword(morph, 2, static_cast<std::uint32_t>(morph.size()));
                        // The key count is the last four of the 14 bytes of the track's head,
                        // hence the offset 10.
                        putDword(morph, 6 + 10, 1);
                        // The name follows the six bytes of the key's frame and flags. The byte
                        // after the letter is still 0 and ends the name; it is the last of the 28.
                        morph[6 + 14 + 6] = 'a';
                        appendChunk(b, chunk(chunksOf(b), LIB3DS_OBJECT_NODE_TAG), morph);
                        // The chunks are looked up again because the first insertion made the node
                        // longer; with the old length the second track would land in the wrong
                        // place.
                        appendChunk(b, chunk(chunksOf(b), LIB3DS_OBJECT_NODE_TAG), morph);
                    }},
        // lib3ds places and frees nodes by recursion, one level per generation.
        HostileCase{"nodes_nested_beyond_1024_generations",
                    {triangle("m")},
                    [] {
                        std::vector<FixtureNode> chain{objectNode("m", "n0", 0)};
                        // Each node is the child of the one before it, so the ids 0 to 1025 form
                        // one chain of 1026 generations.
                        for (std::uint16_t id = 1; id <= 1025; ++id)
                            chain.push_back(childOf(objectNode("m", "n", id), id - 1));
                        return chain;
                    }(),
                    nullptr},
        // A repeating track whose last key stands at frame 0: sampling at 0.5
        // wraps round the keys inside lib3ds, misses them all (here in the
        // rounding of the frame found by fuzzing) and follows a null key.
        HostileCase{"repeating_track_ending_at_frame_0",
                    {triangle("m")},
                    {[] {
                        FixtureNode node = objectNode("m", "i", 0);
                        node.positions = {{1, 2, 3}, {4, 5, 6}};
                        return node;
                    }()},
                    [](std::vector<unsigned char>& b) {
                        const std::size_t data = chunk(chunksOf(b), LIB3DS_POS_TRACK_TAG).at + 6;
                        // The flags are the first word of the track's data, so here the track
                        // itself is set to repeat, without a second chunk.
                        putWord(b, data, LIB3DS_REPEAT);
                        // Overwrites the frame of the second key. A negative frame lies before 0,
                        // which leaves the first key, at frame 0, as the latest of the track.
                        putDword(b, data + 14 + 18, static_cast<std::uint32_t>(-1577025440));
                    }},
        // A name that does not end inside lib3ds' 64-byte field fails its
        // read after the first mesh was read; lib3ds_file_load leaked it.
        HostileCase{"read_failing_after_a_mesh",
                    {triangle("m")},
                    {},
                    [](std::vector<unsigned char>& b) {
                        // 70 letters with no zero among them, more than the 64 bytes a name may
                        // take.
                        std::vector<unsigned char> named(6 + 70, 'x');
                        putWord(named, 0, LIB3DS_NAMED_OBJECT);
                        putDword(named, 2, static_cast<std::uint32_t>(named.size()));
                        // Appended at the end of the mesh data, behind the triangle, so that a
                        // mesh has been read by the time the name fails.
                        appendChunk(b, chunk(chunksOf(b), LIB3DS_MDATA), named);
                    }}),
    CaseName());

TEST(Load3DSFile, FifoIsRefusedAtOnce) {
    const std::string path = fixturePath() + ".fifo";
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait without
    // end; a loader that tried one would hang the test here instead of failing it.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const Load load = loadPath(path);
    std::remove(path.c_str());
    EXPECT_FALSE(load.meshes);
    EXPECT_EQ(load.lines, (Lines{"3DSL Loading " + path + "...", "Error loading " + path}));
}
