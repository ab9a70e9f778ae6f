// The FBX path's mesh conversion on meshes built by hand: its log, the
// triangulated copy, placement by the node's global matrix, normals, the UV
// layouts, index checks, and the two exported vector helpers.
#include <cmath>

#include "FbxTestCase.h"
#include "CaseName.h"
#include "testsupport/FloatBits.h"
#include "testsupport/MeshChecks.h"

using namespace morvex::fbx;

namespace {

class FbxConversionTest : public FbxTest {
protected:
    // A root node with one child named name that holds mesh.
    FbxOwned<KFbxNode> place(KFbxMesh* mesh, const char* name = "part", KFbxNode** holder = nullptr) {
        // The root is the one object handed back in an owner; the child and the mesh are plain
        // pointers below it. Tests therefore keep the returned root in a local for as long as they
        // use the mesh, even where they never name it again.
        FbxOwned<KFbxNode> root(KFbxNode::Create(manager, "root"));
        KFbxNode* node = KFbxNode::Create(manager, name);
        EXPECT_TRUE(root->AddChild(node));
        EXPECT_TRUE(node->AddNodeAttribute(mesh));
        if (holder) *holder = node;
        return root;
    }
};

std::vector<std::uint32_t> arrayOf(const std::uint32_t* values, std::size_t count) {
    return std::vector<std::uint32_t>(values, values + count);
}

// Compares without any tolerance, so an expected value must be exact in float or be rounded just
// as the conversion rounds it. Results that pass through an inverse, a square root or a sine go to
// expectNearVector instead.
void expectVector(const Morvex3DVector3& v, float x, float y, float z) {
    EXPECT_TRUE(sameVector(v, {x, y, z})) << v.x << " " << v.y << " " << v.z;
}

void expectNearVector(const Morvex3DVector3& v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-6);
    EXPECT_NEAR(v.y, y, 1e-6);
    EXPECT_NEAR(v.z, z, 1e-6);
}

// The line holds the mesh's identity, so it can't be a constant. It is compared letter for letter,
// which makes the spelling part of the expectation.
std::string preTriangulation(const KFbxMesh* mesh) {
    return "   * -- Pre-Triangluation specs for mesh " + hexIdentity(mesh, "%x") + " --";
}

// Per control point normals on layer 0.
void addNormals(KFbxMesh& mesh, const std::vector<KFbxVector4>& normals,
                KFbxLayerElement::EMappingMode mode = KFbxLayerElement::eBY_CONTROL_POINT) {
    // A second layer would be of no use here, as the normals go on layer 0. With this test the
    // helper works on a fresh mesh as well as on one that already has its layer.
    if (mesh.GetLayerCount() == 0) mesh.CreateLayer();
    KFbxLayerElementNormal* layer = mesh.GetLayer(0)->CreateNormals();
    layer->SetMappingMode(mode);
    layer->GetDirectArray() = normals;
}

TEST_F(FbxConversionTest, TriangleMeshIsConvertedAsItIs) {
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {2, 1, 3}});
    const auto root = place(mesh, "tri");
    const Converted c = convertMesh(mesh);
    const Lines expected = {
        preTriangulation(mesh),
        "   * Mesh Control Points: 4",
        "   * Mesh Polygon Vertices: 6",
        "   * Mesh Polygons: 2",
        "   * Mesh UV Layer Count: 0",
        "   * Mesh UV Count: 0",
        "   * Triangular mesh (thank goodness)",
        "   * Rot Vec : 0.000000 0.000000 0.000000 0.000000",
        "      * Importing ControlPoint data...",
        "      * Importing Polygon Vertex Data...",
    };
    // The whole log is compared, so an added, dropped or reordered line fails here. Other tests
    // rely on the same order when they pick lines by index: 2 to 5 are counts, 6 is the triangle
    // verdict and 7 the rotation.
    EXPECT_EQ(c.lines, expected);
    ASSERT_TRUE(c.mesh);
    const Morvex3DObject& m = *c.mesh;
    EXPECT_EQ(m.getName(), "tri");
    EXPECT_EQ(m.vertexCount(), 4u);
    // The normal pool is sized by the 4 control points, not by the 6 corners.
    EXPECT_EQ(m.normalVertexCount(), 4u);
    EXPECT_EQ(m.textureVertexCount(), 0u);
    EXPECT_EQ(m.faceCount(), 2u);
    expectVector(m.vertices()[3], 5, 5, 5);
    // Corners in the mesh's own order, not reversed; normals indexed like positions.
    EXPECT_EQ(arrayOf(m.faces(), 6), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(arrayOf(m.normals(), 6), arrayOf(m.faces(), 6));
    // Without a UV set the texture pool counts no entries, yet the index array still has one 0 per
    // corner.
    EXPECT_EQ(arrayOf(m.textures(), 6), std::vector<std::uint32_t>(6, 0));
    // The caller calculates the bounds.
    expectVector(*m.getMaxBound(), 0, 0, 0);
}

TEST_F(FbxConversionTest, QuadsAreConvertedThroughATriangulatedCopy) {
    // Two quads side by side: 0 1 2 along the bottom, 3 4 5 along the top.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                                  {{0, 1, 4, 3}, {1, 2, 5, 4}});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    ASSERT_GE(c.lines.size(), 8u);
    // The counts are logged before triangulation, so they are those of the quads: 8 corners and 2
    // polygons, although the result has 4 triangles.
    EXPECT_EQ(c.lines[2], "   * Mesh Polygon Vertices: 8");
    EXPECT_EQ(c.lines[3], "   * Mesh Polygons: 2");
    EXPECT_EQ(c.lines[6], "   * Not a triangluar mesh.  Converting to triangles");
    EXPECT_EQ(c.lines.back(), "Freeing triangulated mesh");
    ASSERT_TRUE(c.mesh);
    EXPECT_EQ(c.mesh->faceCount(), 4u);
    // A quad is split as a fan from its first corner: 0 1 4 3 becomes 0 1 4 and 0 4 3.
    // Expectations further down count on the same split.
    EXPECT_EQ(arrayOf(c.mesh->faces(), 12), (std::vector<std::uint32_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
    // The scene's mesh keeps its quads.
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
}

TEST_F(FbxConversionTest, MeshWithoutPolygonsGivesNoTriangles) {
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{1, 2, 3}}, {});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    // Having no polygons passes as triangular, so no copy is made and the lone control point is
    // still converted.
    EXPECT_EQ(c.lines[6], "   * Triangular mesh (thank goodness)");
    ASSERT_TRUE(c.mesh);
    EXPECT_EQ(c.mesh->faceCount(), 0u);
    EXPECT_EQ(c.mesh->vertexCount(), 1u);
}

TEST_F(FbxConversionTest, TriangleNamingAPointTwiceIsRemovedFirst) {
    // The first polygon names point 0 twice and has no area; the second is sound and must survive
    // with its indices unchanged.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 2}});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    ASSERT_TRUE(c.mesh);
    EXPECT_EQ(c.mesh->faceCount(), 1u);
    EXPECT_EQ(arrayOf(c.mesh->faces(), 3), (std::vector<std::uint32_t>{0, 1, 2}));
    // Converted without a copy, so the scene's mesh loses the triangle.
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
}

TEST_F(FbxConversionTest, CornersNamingNoControlPointAreLoggedAndUseEntry0) {
    // With 3 control points, index 3 is one past the end and -1 is below the start, so both sides
    // of the range check are hit.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 3, -1}});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    // The number in the message is the corner's place among the polygon vertices, here 1 and 2,
    // not the unusable index found there.
    EXPECT_EQ(Lines(c.lines.end() - 2, c.lines.end()),
              (Lines{"mesh index 1 out of bounds... setting to 0", "mesh index 2 out of bounds... setting to 0"}));
    ASSERT_TRUE(c.mesh);
    // The triangle stays although it now names entry 0 three times. Its indices still differed
    // when bad polygons were removed, which comes before they are set to 0.
    EXPECT_EQ(arrayOf(c.mesh->faces(), 3), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(arrayOf(c.mesh->normals(), 3), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(FbxConversionTest, MeshWithoutControlPointsHasNoTriangles) {
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {}, {{0, 1, 2}});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    EXPECT_EQ(c.lines.back(), "mesh index 2 out of bounds... setting to 0");
    ASSERT_TRUE(c.mesh);
    // Falling back to entry 0 can't help when the position pool is empty, so the triangles have to
    // go; otherwise their corners would point outside the pool.
    EXPECT_EQ(c.mesh->faceCount(), 0u);
    EXPECT_FALSE(firstIndexOutsidePool(*c.mesh));
}

TEST_F(FbxConversionTest, PolygonsOfFewerThanThreeCornersLeaveNoCornerUnfilled) {
    // The line (0, 1) survives triangulation: 7 polygon vertices for 3 polygons.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1}});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    // The mismatch is logged once and does not stop the conversion, which still returns a mesh.
    EXPECT_EQ(std::count(c.lines.begin(), c.lines.end(),
                         "   * **** Poly vertex count != 3 * poly count!  Really Bad! ****"),
              1);
    ASSERT_TRUE(c.mesh);
    // The two-corner line is counted as a face like the two halves of the quad, so three corners
    // are reserved for it too.
    EXPECT_EQ(c.mesh->faceCount(), 3u);
    EXPECT_FALSE(firstIndexOutsidePool(*c.mesh));  // reads all 9 entries of each index array
}

// The index arrays' entries beyond the polygon vertices are 0, UV indices
// included: the pools are not cleared before the conversion writes them.
TEST_F(FbxConversionTest, EntriesBeyondThePolygonVerticesAreZero) {
    // The quad gives two triangles and the line stays, so there are 3 + 3 + 2 = 8 polygon
    // vertices. Three faces take 9 index entries, and the ninth has no corner to fill it.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {2, 1}});
    mesh->CreateLayer();
    KFbxLayerElementUV* set = mesh->GetLayer(0)->CreateDiffuseUV();
    set->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    set->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    set->GetDirectArray() = {{0.5, 0.25}};
    // One index for each of the 4 + 2 corners before triangulation; all of them name the single
    // UV.
    set->GetIndexArray() = {0, 0, 0, 0, 0, 0};
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    ASSERT_TRUE(c.mesh);
    ASSERT_EQ(c.mesh->faceCount(), 3u);
    // The last three entries are the line's corners 2 and 1, then the fill value 0.
    EXPECT_EQ(arrayOf(c.mesh->faces(), 9), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 2, 1, 0}));
    EXPECT_EQ(arrayOf(c.mesh->normals(), 9), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 2, 1, 0}));
    // UVs per polygon vertex are numbered by corner, so the entries count up from 0 to 7 before
    // the fill value ends the array.
    EXPECT_EQ(arrayOf(c.mesh->textures(), 9), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST_F(FbxConversionTest, MeshWithoutNodeStaysInPlaceUnnamed) {
    // No node takes this mesh, so the test has to own it directly.
    FbxOwned<KFbxMesh> mesh(buildFbxMesh(manager, "m", {{0.1, 0.2, 0.3}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    const Converted c = convertMesh(mesh.get());
    // The rotation is the node's, so without a node the line is left out rather than printed as
    // zeros.
    for (const std::string& line : c.lines) EXPECT_EQ(line.find("Rot Vec"), std::string::npos);
    ASSERT_TRUE(c.mesh);
    EXPECT_FALSE(c.mesh->getName());
    // With no matrix to apply, each coordinate is just the double rounded to float.
    expectVector(c.mesh->vertices()[0], 0.1f, 0.2f, 0.3f);
}

TEST_F(FbxConversionTest, NullMeshIsRefused) {
    const Converted c = convertMesh(nullptr);
    EXPECT_FALSE(c.mesh);
    EXPECT_EQ(c.lines, Lines{"No mesh found!!  This is bad!  Giving up before someone gets hurt."});
}

// --- placement ------------------------------------------------------------------

KFbxXMatrix matrixOfRows(std::initializer_list<std::initializer_list<double>> rows) {
    // Entries that are not given keep the identity's values, so the cases with three rows have 0 0
    // 0 1 as their last row.
    KFbxXMatrix m;
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (const double value : row) m.Set(r, c++, value);
        ++r;
    }
    return m;
}

// The matrices, the point and the normal are the input; position and turnedNormal are what the
// conversion must give. The position is checked exactly and the normal within 1e-6.
struct PlacementCase {
    const char* what;
    KFbxXMatrix parent, local;
    FbxPoint point, normal;
    Morvex3DVector3 position, turnedNormal;
};

KFbxXMatrix translation(double x, double y, double z) {
    return KFbxXMatrix::FromTRS({x, y, z}, {}, {1, 1, 1});
}
KFbxXMatrix scaling(double x, double y, double z) { return KFbxXMatrix::FromTRS({}, {}, {x, y, z}); }

class FbxPlacementTest : public FbxConversionTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(FbxPlacementTest, PositionsByTheGlobalMatrixNormalsByItsInverseTranspose) {
    const PlacementCase& c = GetParam();
    // Point 0 alone is checked. The other two share a place but have their own indices, so the
    // triangle names three different points and is not removed as bad.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {c.point, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
    addNormals(*mesh, {KFbxVector4(c.normal.x, c.normal.y, c.normal.z)});
    FbxOwned<KFbxNode> parent(KFbxNode::Create(manager, "parent"));
    parent->SetLocalTransform(c.parent);
    KFbxNode* node = KFbxNode::Create(manager, "node");
    node->SetLocalTransform(c.local);
    parent->AddChild(node);
    node->AddNodeAttribute(mesh);
    const Converted converted = convertMesh(mesh);
    ASSERT_TRUE(converted.mesh);
    expectVector(converted.mesh->vertices()[0], c.position.x, c.position.y, c.position.z);
    expectNearVector(converted.mesh->normalVertices()[0], c.turnedNormal.x, c.turnedNormal.y, c.turnedNormal.z);
}

// Stretching X by 2 halves a normal's x under the inverse transpose: (1, 1, 0) becomes (0.5, 1,
// 0). Divided by its length, the square root of 1.25, that is (1/√5, 2/√5, 0).
const double kInvSqrt5 = 1.0 / std::sqrt(5.0);

// Points are row vectors, so translation sits in row 3. In the first case (1, 1, 1) moves by (1,
// 2, 3) and then (10, 0, 0), which gives (12, 3, 4). In the second, (1, 0, 0) picks out row 0, (0,
// 1, 0), and row 3 adds 5 to x. The last case shows that an identity matrix still brings a normal
// of length 3 to length 1, unlike the singular one before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FbxPlacementTest,
    testing::Values(
        // The parent's translation counts, and the node's own is not added twice.
        PlacementCase{"nested translations", translation(10, 0, 0), translation(1, 2, 3), {1, 1, 1}, {0, 0, 1},
                      {12, 3, 4}, {0, 0, 1}},
        // Rows as the SDK lays them out: a quarter turn about Z, then (5, 0, 0).
        PlacementCase{"turn and row 3 translation", KFbxXMatrix(),
                      matrixOfRows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}), {1, 0, 0}, {1, 0, 0},
                      {5, 1, 0}, {0, 1, 0}},
        PlacementCase{"stretched", KFbxXMatrix(), scaling(2, 1, 1), {1, 1, 0}, {1, 1, 0}, {2, 1, 0},
                      {static_cast<float>(kInvSqrt5), static_cast<float>(2 * kInvSqrt5), 0}},
        PlacementCase{"mirrored", KFbxXMatrix(), scaling(-1, 1, 1), {1, 2, 3}, {1, 0, 0}, {-1, 2, 3}, {-1, 0, 0}},
        // A singular block leaves the normal as read, not even renormalised.
        PlacementCase{"flattened", KFbxXMatrix(), scaling(0, 1, 1), {4, 5, 6}, {0, 0, 3}, {0, 5, 6}, {0, 0, 3}},
        PlacementCase{"unmoved", KFbxXMatrix(), KFbxXMatrix(), {4, 5, 6}, {0, 0, 3}, {4, 5, 6}, {0, 0, 1}}),
    CaseName());

TEST_F(FbxConversionTest, ControlPointsAreRoundedToFloatThenPlacedInDoubleAndRoundedOnce) {
    const FbxPoint point{0.3, -1.7, 2.9};
    // 1 + 2^-30 is 1 as a float: moved back by 1 it lands on 0 exactly.
    const FbxPoint nearOne{1 + std::ldexp(1.0, -30), 0, 0};
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {point, nearOne, {0, 0, 0}}, {{0, 1, 2}});
    KFbxNode* node = nullptr;
    const auto root = place(mesh, "part", &node);
    // Both nodes turn, move and stretch, so that the global matrix has few simple entries and a
    // wrong order of steps shows in the last bits.
    root->SetLocalTransform(KFbxXMatrix::FromTRS({0.1, 0.2, 0.3}, {10, 20, 30}, {1.5, 0.7, 2}));
    node->SetLocalTransform(KFbxXMatrix::FromTRS({-4, 0.5, 1e-3}, {-35, 12, 80}, {1, 1, 3}));
    const KFbxXMatrix m = node->GetGlobalFromDefaultTake();
    // Rounding to float and widening again copies the conversion's first step; using the point's
    // doubles directly could change the final bit.
    const double x = static_cast<float>(point.x), y = static_cast<float>(point.y), z = static_cast<float>(point.z);
    float expected[3];
    for (int c = 0; c < 3; ++c) {
        // The terms are added in the order x, y, z, translation, and rounded to float once at the
        // end. Floating-point sums depend on their grouping, so this order is part of what the
        // exact comparison checks.
        double sum = m.Get(0, c) * x;
        sum = sum + m.Get(1, c) * y;
        sum = sum + m.Get(2, c) * z;
        sum = sum + m.Get(3, c);
        expected[c] = static_cast<float>(sum);
    }
    const Converted c = convertMesh(mesh);
    ASSERT_TRUE(c.mesh);
    expectVector(c.mesh->vertices()[0], expected[0], expected[1], expected[2]);

    // The mesh can be converted again because it is already triangular and lost no polygon the
    // first time. The root is reset so that the move by -1 is the whole global transform.
    root->SetLocalTransform(KFbxXMatrix());
    node->SetLocalTransform(translation(-1, 0, 0));
    const Converted moved = convertMesh(mesh);
    ASSERT_TRUE(moved.mesh);
    // Had the double been kept, the result would be 2^-30, about 9.3e-10, instead of 0.
    expectVector(moved.mesh->vertices()[1], 0, 0, 0);
}

TEST_F(FbxConversionTest, RotVecLinePrintsTheNodesDefaultRotation) {
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    KFbxNode* node = nullptr;
    const auto root = place(mesh, "part", &node);
    // The node is set here by its default rotation and translation instead of a matrix, so this
    // also checks that both ways reach the positions and the log.
    node->SetDefaultR({0, 0, 90, 0});
    node->SetDefaultT({1, 0, 0, 0});
    const Converted c = convertMesh(mesh);
    EXPECT_EQ(c.lines[7], "   * Rot Vec : 0.000000 0.000000 90.000000 0.000000");
    ASSERT_TRUE(c.mesh);
    // Turned about Z, then translated, once.
    expectNearVector(c.mesh->vertices()[0], 1, 1, 0);
}

// The line is the complete expected text, so the sign of a zero counts as well as the angles.
struct RotVecCase {
    const char* what;
    KFbxXMatrix local;
    const char* line;
};

class FbxRotVecTest : public FbxConversionTest, public testing::WithParamInterface<RotVecCase> {};

// The reader sets a node's transform by matrix; the line shows its
// decomposition.
TEST_P(FbxRotVecTest, NodeTransformSetByMatrixPrintsItsRotation) {
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    KFbxNode* node = nullptr;
    const auto root = place(mesh, "part", &node);
    node->SetLocalTransform(GetParam().local);
    const Converted c = convertMesh(mesh);
    ASSERT_GE(c.lines.size(), 8u);
    EXPECT_EQ(c.lines[7], GetParam().line);
}

// A negative zero prints as -0.000000, so matching this text means that the decomposition must
// give plain zeros.
const char* const kUnrotated = "   * Rot Vec : 0.000000 0.000000 0.000000 0.000000";

// In the last case row 0 sends X to +Z, which in this convention is -90 degrees about Y. The X and
// Z turns then share one axis and can't be told apart; the expected line puts both at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FbxRotVecTest,
    testing::Values(RotVecCase{"identity", KFbxXMatrix(), kUnrotated},
                    RotVecCase{"moved and stretched", KFbxXMatrix::FromTRS({1, -2, 3}, {}, {2, 3, 4}), kUnrotated},
                    RotVecCase{"zeros with a sign",
                               matrixOfRows({{1, -0.0, -0.0, 0}, {-0.0, 1, -0.0, 0}, {-0.0, -0.0, 1, 0}}), kUnrotated},
                    // Gimbal lock: X is worked out from a product with -1.
                    RotVecCase{"quarter turn about Y", matrixOfRows({{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}),
                               "   * Rot Vec : 0.000000 -90.000000 0.000000 0.000000"}),
    CaseName());

// --- normals read by position -------------------------------------------------------

TEST_F(FbxConversionTest, NormalsBeyondTheNormalArrayRepeatTheLastOneRead) {
    // Five control points ask for five normals, while the array has two. Slot 0 takes the first,
    // slot 1 the second, and slots 2 to 4 find nothing new to read.
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}}, {{0, 1, 2}});
    addNormals(*mesh, {KFbxVector4(0, 0, 1), KFbxVector4(0, 1, 0)}, KFbxLayerElement::eBY_POLYGON_VERTEX);
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    ASSERT_TRUE(c.mesh);
    const Morvex3DVector3* normals = c.mesh->normalVertices();
    expectVector(normals[0], 0, 0, 1);
    for (int i = 1; i < 5; ++i) expectVector(normals[i], 0, 1, 0);
}

TEST_F(FbxConversionTest, MeshWithoutNormalArrayHasZeroNormals) {
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    ASSERT_TRUE(c.mesh);
    // The zero vector has no direction, and dividing it by its length would give NaN. An exact 0
    // shows that it is passed through instead.
    for (int i = 0; i < 3; ++i) expectVector(c.mesh->normalVertices()[i], 0, 0, 0);
}

// --- texture coordinates --------------------------------------------------------------

struct UVCase {
    const char* what;
    FbxPolygons polygons;  // over four control points
    bool hasSet;
    KFbxLayerElement::EMappingMode mapping;
    KFbxLayerElement::EReferenceMode reference;
    std::vector<KFbxVector2> uvs;
    std::vector<int> indices;
    const char* mappingLine;  // null: none
    // The expected pool count: one entry per control point, one per triangulated corner, or 0 when
    // no usable UVs exist.
    std::uint32_t textureCount;
    // The list may cover less than the pool, and for a count of 0 it still names one entry. The
    // conversion keeps a zero entry there for the corners' index 0 to reach.
    std::vector<Morvex3DVector3> pool;  // the leading entries of the texture pool
    std::vector<std::uint32_t> textures;
    int outOfBounds;  // "Texture Index out of bounds.  Really Bad." lines
};

class FbxUVTest : public FbxConversionTest, public testing::WithParamInterface<UVCase> {};

TEST_P(FbxUVTest, TexturePoolAndIndicesFollowTheMapping) {
    const UVCase& c = GetParam();
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, c.polygons);
    // Without a set, not even the layer is made, so the conversion must cope with a mesh that has
    // no layers.
    if (c.hasSet) {
        mesh->CreateLayer();
        KFbxLayerElementUV* set = mesh->GetLayer(0)->CreateDiffuseUV();
        set->SetMappingMode(c.mapping);
        set->SetReferenceMode(c.reference);
        set->GetDirectArray() = c.uvs;
        set->GetIndexArray() = c.indices;
    }
    const auto root = place(mesh);
    const Converted converted = convertMesh(mesh);
    ASSERT_TRUE(converted.mesh);
    const Morvex3DObject& m = *converted.mesh;
    int mappingLines = 0;
    for (const std::string& line : converted.lines)
        if (line.rfind("      * Mapping: ", 0) == 0) {
            ++mappingLines;
            // When no mapping line is expected, comparing with "(none)" makes the failure print
            // the line that turned up.
            EXPECT_EQ(line, c.mappingLine ? c.mappingLine : "(none)");
        }
    EXPECT_EQ(mappingLines, c.mappingLine ? 1 : 0);
    EXPECT_EQ(std::count(converted.lines.begin(), converted.lines.end(), "Texture Index out of bounds.  Really Bad."),
              c.outOfBounds);
    EXPECT_EQ(m.textureVertexCount(), c.textureCount);
    for (std::size_t i = 0; i < c.pool.size(); ++i) {
        SCOPED_TRACE(i);
        expectVector(m.textureVertices()[i], c.pool[i].x, c.pool[i].y, c.pool[i].z);
    }
    EXPECT_EQ(arrayOf(m.textures(), 3 * m.faceCount()), c.textures);
    // The index check also covers the cases with a texture count of 0, where all corners carry
    // index 0.
    EXPECT_FALSE(firstIndexOutsidePool(m));
}

// These are just the triangles that kQuad splits into, so a case and its triangulated twin can
// expect the same corner indices.
const FbxPolygons kTwoTriangles = {{0, 1, 2}, {0, 2, 3}};
const FbxPolygons kQuad = {{0, 1, 2, 3}};
// Fractions of 2, 4 and 8 are exact in float, so no rounding hides a mistake. The four differ from
// one another, and a v turned into 1 - v would show.
const std::vector<KFbxVector2> kFourUVs = {{0.0, 0.5}, {0.25, 0.75}, {1.0, 0.125}, {0.5, 1.0}};
constexpr auto kByPoint = KFbxLayerElement::eBY_CONTROL_POINT;
constexpr auto kByCorner = KFbxLayerElement::eBY_POLYGON_VERTEX;
constexpr auto kDirect = KFbxLayerElement::eDIRECT;
constexpr auto kIndexed = KFbxLayerElement::eINDEX_TO_DIRECT;
const char* const kByPointLine = "      * Mapping: By Control Point";
const char* const kByCornerLine = "      * Mapping: By Polygon Vertex";

// For the triangulated quad the corners are used in the order 0 1 2, 0 2 3, so the index array 3 2
// 1 0 is read as 3 2 1, 3 1 0. Among the unusable indices, 4 is one past the four UVs, -1 is
// negative and the sixth corner has no index at all: three messages and three zero entries. With
// three UVs for four control points, the fourth entry is logged once and stays zero, though its
// index is still used.
INSTANTIATE_TEST_SUITE_P(
    Cases, FbxUVTest,
    testing::Values(
        // Per control point: entry i is control point i's UV, reached through
        // the corners' control-point indices.
        UVCase{"per control point", kTwoTriangles, true, kByPoint, kDirect, kFourUVs, {}, kByPointLine, 4,
               {{0, 0.5f, 0}, {0.25f, 0.75f, 0}, {1, 0.125f, 0}, {0.5f, 1, 0}}, {0, 1, 2, 0, 2, 3}, 0},
        UVCase{"per control point, triangulated", kQuad, true, kByPoint, kDirect, kFourUVs, {}, kByPointLine, 4,
               {{0, 0.5f, 0}, {0.25f, 0.75f, 0}, {1, 0.125f, 0}, {0.5f, 1, 0}}, {0, 1, 2, 0, 2, 3}, 0},
        UVCase{"per control point, fewer UVs", kTwoTriangles, true, kByPoint, kDirect,
               {kFourUVs.begin(), kFourUVs.begin() + 3}, {}, kByPointLine, 4,
               {{0, 0.5f, 0}, {0.25f, 0.75f, 0}, {1, 0.125f, 0}, {0, 0, 0}}, {0, 1, 2, 0, 2, 3}, 1},
        // Per polygon vertex: entry j is corner j's UV through the index array, v as stored.
        UVCase{"per polygon vertex", kTwoTriangles, true, kByCorner, kIndexed, kFourUVs, {3, 2, 1, 0, 0, 2},
               kByCornerLine, 6,
               {{0.5f, 1, 0}, {1, 0.125f, 0}, {0.25f, 0.75f, 0}, {0, 0.5f, 0}, {0, 0.5f, 0}, {1, 0.125f, 0}},
               {0, 1, 2, 3, 4, 5}, 0},
        UVCase{"per polygon vertex, triangulated", kQuad, true, kByCorner, kIndexed, kFourUVs, {3, 2, 1, 0},
               kByCornerLine, 6,
               {{0.5f, 1, 0}, {1, 0.125f, 0}, {0.25f, 0.75f, 0}, {0.5f, 1, 0}, {0.25f, 0.75f, 0}, {0, 0.5f, 0}},
               {0, 1, 2, 3, 4, 5}, 0},
        UVCase{"per polygon vertex, unusable indices", kTwoTriangles, true, kByCorner, kIndexed, kFourUVs,
               {0, 1, 4, -1, 1}, kByCornerLine, 6,
               {{0, 0.5f, 0}, {0.25f, 0.75f, 0}, {0, 0, 0}, {0, 0, 0}, {0.25f, 0.75f, 0}, {0, 0, 0}},
               {0, 1, 2, 3, 4, 5}, 3},
        // Without an index array every corner's index is -1.
        UVCase{"per polygon vertex, direct", kTwoTriangles, true, kByCorner, kDirect, kFourUVs, {}, kByCornerLine, 6,
               {{0, 0, 0}, {0, 0, 0}}, {0, 1, 2, 3, 4, 5}, 6},
        UVCase{"other mapping", kTwoTriangles, true, KFbxLayerElement::eBY_POLYGON, kDirect, kFourUVs, {},
               "      * Mapping: something weird?", 0, {{0, 0, 0}}, {0, 0, 0, 0, 0, 0}, 0},
        UVCase{"no UV set", kTwoTriangles, false, kByPoint, kDirect, {}, {}, nullptr, 0, {{0, 0, 0}},
               {0, 0, 0, 0, 0, 0}, 0}),
    CaseName());

// The conversion reads each corner's UV index and each control point's
// normal straight from the layer arrays; the mesh's own per-corner lookups
// are the reference. The quad becomes two triangles and the line stays, so
// that counting three corners a polygon runs past the polygons' own corners.
TEST_F(FbxConversionTest, UVIndicesAndNormalsAreReadAsTheMeshsLookupsAnswer) {
    // Ten points make the conversion ask for ten normals, more than the eight in the array, so
    // running out is covered as well.
    const std::vector<FbxPoint> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0},
                                          {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}};
    // Called twice for two equal but separate meshes, so that converting one can't affect the
    // reference made from the other.
    const auto build = [&] {
        KFbxMesh* mesh = buildFbxMesh(manager, "m", points, {{0, 1, 2, 3}, {4, 5}, {1, 2, 3}});
        addNormals(*mesh,
                   {KFbxVector4(0, 0, 1), KFbxVector4(0, 1, 0), KFbxVector4(1, 0, 0), KFbxVector4(0, 0, -1),
                    KFbxVector4(0, -1, 0), KFbxVector4(-1, 0, 0), KFbxVector4(0, 0, 1), KFbxVector4(0, 1, 0)},
                   KFbxLayerElement::eBY_POLYGON_VERTEX);
        KFbxLayerElementUV* set = mesh->GetLayer(0)->CreateDiffuseUV();
        set->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
        set->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
        // Both coordinates are exact in float and differ for each k, so reading a wrong index
        // can't go unnoticed.
        for (int k = 0; k < 8; ++k) set->GetDirectArray().push_back(KFbxVector2(k / 8.0, 1 - k / 16.0));
        // The indices run backwards so that an index can't be mistaken for its corner's number.
        // The last, 9, lies beyond the eight UVs and must give a zero entry.
        set->GetIndexArray() = {7, 6, 5, 4, 3, 2, 1, 0, 9};
        return mesh;
    };
    KFbxMesh* mesh = build();
    const auto root = place(mesh);
    const Converted c = convertMesh(mesh);
    ASSERT_TRUE(c.mesh);

    // The reference: the same triangulated copy, asked corner by corner.
    FbxOwned<KFbxMesh> source(build());
    KFbxGeometryConverter* converter = KFbxGeometryConverter::Create(manager, "");
    ASSERT_TRUE(converter);
    FbxOwned<KFbxMesh> work(converter->TriangulateMesh(source.get()));
    converter->Destroy(false, false);
    ASSERT_TRUE(work);
    // The reference copy goes through the same removal as the conversion's own. It has to come
    // before the count is taken, since both sides must number the same corners.
    work->RemoveBadPolygons();
    const std::vector<KFbxVector2>& uvs = *work->GetTextureUV(KFbxLayerElement::eDIFFUSE_TEXTURES);
    const int v = work->GetPolygonVertexCount();
    ASSERT_EQ(c.mesh->textureVertexCount(), static_cast<std::uint32_t>(v));
    for (int j = 0; j < v; ++j) {
        SCOPED_TRACE(j);
        // The split leaves 3 + 3 + 2 + 3 = 11 corners in four polygons, but j is divided as if all
        // had three. So j = 8 asks the two-corner line for a third corner, and j = 9 starts the
        // last triangle. What the lookup answers there is what the conversion must store.
        const int k = work->GetTextureUVIndex(j / 3, j % 3, KFbxLayerElement::eDIFFUSE_TEXTURES);
        if (k >= 0 && static_cast<std::size_t>(k) < uvs.size())
            expectVector(c.mesh->textureVertices()[j], static_cast<float>(uvs[k].GetAt(0)),
                         static_cast<float>(uvs[k].GetAt(1)), 0);
        else
            expectVector(c.mesh->textureVertices()[j], 0, 0, 0);
    }
    // Declared outside the loop so that a lookup that writes nothing leaves the previous normal in
    // place, just as the conversion repeats the last one it read.
    KFbxVector4 normal;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        SCOPED_TRACE(i);
        // Control point i is looked up as if it were corner i of a triangle list: point 7 asks for
        // polygon 2, corner 1.
        int p = i / 3, corner = i % 3;
        work->GetPolygonVertexNormal(p, corner, normal);
        expectVector(c.mesh->normalVertices()[i], static_cast<float>(normal.GetAt(0)),
                     static_cast<float>(normal.GetAt(1)), static_cast<float>(normal.GetAt(2)));
    }
}

// --- the exported vector helpers --------------------------------------------------------

TEST(FbxVectorRotateTest, TurnsBitForBitAsSpecifiedByItsSteps) {
    const struct {
        const char* what;
        Morvex3DVector3 v;
        double rx, ry, rz;
    } cases[] = {
        {"no turn", {0.1f, -2.5f, 3e7f}, 0, 0, 0},
        {"about Z", {1, 0, 0}, 0, 0, 90},
        {"about Y, the sign flipped", {1, 0, 0}, 0, 90, 0},
        {"all three", {0.3f, -1.25f, 7.5f}, 12.5, -33, 271},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps written out: double sines and products, float at each
        // stage (through volatile, which GCC's vectorizer keeps).
        const double pi = 3.141592653589793;
        // Degrees become radians by multiplying before dividing; the other order could round
        // differently and break the exact comparison.
        const double a = pi * c.rx / 180, b = pi * c.ry / 180, g = pi * c.rz / 180;
        const double x = c.v.x, y = c.v.y, z = c.v.z;
        // The turn about X comes first, then Y, then Z. z1 and y1 both need the original y and z,
        // so neither input may be overwritten before the two are done.
        const volatile float z1 = static_cast<float>(z * std::cos(a) + y * std::sin(a));
        const volatile float y1 = static_cast<float>(y * std::cos(a) - z * std::sin(a));
        // The Y turn likewise takes the original x for both results. Its sine terms have the
        // opposite signs to the usual turn about Y, which is why +90 sends X to +Z.
        const float newZ = static_cast<float>(z1 * std::cos(b) + x * std::sin(b));
        const volatile float x1 = static_cast<float>(x * std::cos(b) - z1 * std::sin(b));
        const Morvex3DVector3 expected{static_cast<float>(x1 * std::cos(g) - y1 * std::sin(g)),
                                       static_cast<float>(y1 * std::cos(g) + x1 * std::sin(g)), newZ};
        Morvex3DVector3 v = c.v;
        vectorRotate(v, c.rx, c.ry, c.rz);
        EXPECT_TRUE(sameVector(v, expected));
    }
    // Checked against plain literals this time, so it does not depend on the steps above being
    // written correctly.
    Morvex3DVector3 unchanged{0.1f, -2.5f, 3e7f};
    vectorRotate(unchanged, 0, 0, 0);
    EXPECT_TRUE(sameVector(unchanged, {0.1f, -2.5f, 3e7f}));
    // Z by +90 turns X to Y; Y by 90 turns X to +Z, not -Z.
    Morvex3DVector3 v{1, 0, 0};
    vectorRotate(v, 0, 0, 90);
    // The cosine of 90 degrees is about 6.1e-17 in double, not 0, and it survives the rounding to
    // float. An expected 0 would fail here.
    expectVector(v, static_cast<float>(6.123233995736766e-17), 1, 0);
    v = {1, 0, 0};
    vectorRotate(v, 0, 90, 0);
    expectVector(v, static_cast<float>(6.123233995736766e-17), 0, 1);
}

TEST(FbxMatrixVectorTest, AppliesRowsToTheColumnVectorAndIgnoresRow3) {
    KFbxMatrix identity;
    Morvex3DVector3 v{0.1f, -2.5f, 3e7f};
    matrixVector(&identity, &v);
    EXPECT_TRUE(sameVector(v, {0.1f, -2.5f, 3e7f}));

    KFbxMatrix shifted;
    // This helper takes the translation from column 3, whereas the node matrices above keep theirs
    // in row 3. The 5 is added to x, so 1 becomes 6.
    shifted.Set(0, 3, 5);
    // If row 3 were read as a translation, y would come out as 102 instead of 2.
    shifted.Set(3, 1, 100);  // row 3: not read
    v = {1, 2, 3};
    matrixVector(&shifted, &v);
    expectVector(v, 6, 2, 3);

    KFbxMatrix m;
    // Entries run from about -0.67 to 0.83, mostly without an exact binary form, so a different
    // order of adding or an early rounding can show up in the result.
    for (int i = 0; i < 16; ++i) m.mData[i] = 0.1 * (i + 1) - 0.77;
    const Morvex3DVector3 in{0.3f, -1.7f, 2.9f};
    float expected[3];
    for (int r = 0; r < 3; ++r) {
        // Row r times the column vector, summed in double and rounded to float once per component.
        double sum = m.Get(r, 0) * double{in.x};
        sum = sum + m.Get(r, 1) * double{in.y};
        sum = sum + m.Get(r, 2) * double{in.z};
        sum = sum + m.Get(r, 3);
        expected[r] = static_cast<float>(sum);
    }
    // The vector is changed in place, so the input is kept apart and copied just before the call.
    v = in;
    matrixVector(&m, &v);
    EXPECT_TRUE(sameVector(v, {expected[0], expected[1], expected[2]}));
}

}  // namespace
