// The scene model that the FBX path reads: matrices, ownership of node and
// curve trees, and the mesh queries the conversion relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <MorvexCore/platform/fbx/FbxImport.h>
#include <MorvexCore/platform/fbx/FbxScene.h>

#include "ManagerTest.h"

using namespace morvex::fbx;

namespace {

// Each test builds a small scene graph or mesh, calls the model's queries or edits, and compares
// the answers with values worked out by hand. The fixture tests share the manager from
// ManagerTest, and meshOf gives them meshes whose polygons are corner lists over control points on
// the X axis. Polygons lie one after another in a flat corner array, so many expectations rest on
// a corner's position there rather than on its control point. Objects are released through Destroy
// on the owner, so a node takes its children and attributes with it. The matrix tests need no
// manager, and the manager test makes its own.
class SceneTest : public ManagerTest {
protected:
    // A mesh of the given polygons over `points` control points at (i, 0, 0).
    KFbxMesh* meshOf(std::initializer_list<std::initializer_list<int>> polygons, int points = 8) {
        KFbxMesh* mesh = KFbxMesh::Create(manager, "m");
        mesh->InitControlPoints(points);
        for (int i = 0; i < points; ++i) mesh->SetControlPointAt(KFbxVector4(i, 0, 0), i);
        // An empty list opens and closes a polygon without corners, which adds nothing to the
        // mesh; PolygonQueries relies on this with its trailing {}.
        for (const auto& polygon : polygons) {
            mesh->BeginPolygon();
            for (int corner : polygon) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        return mesh;
    }
};

// Compares the first three elements only, so a fourth element needs its own check. The tolerance
// is absolute, since a turn by 90 degrees leaves a tiny remainder where an exact 0 is expected.
void expectNear(const KFbxVector4& v, double x, double y, double z) {
    EXPECT_NEAR(v.mData[0], x, 1e-12);
    EXPECT_NEAR(v.mData[1], y, 1e-12);
    EXPECT_NEAR(v.mData[2], z, 1e-12);
}

TEST(FbxMatrixTest, FromTRSScalesThenTurnsXYZThenTranslates) {
    const struct {
        const char* what;
        KFbxVector4 t, r, s, point;
        double x, y, z;
    } cases[] = {
        {"turn about X", {}, {90, 0, 0}, {1, 1, 1}, {0, 1, 0}, 0, 0, 1},
        {"turn about Y", {}, {0, 90, 0}, {1, 1, 1}, {0, 0, 1}, 1, 0, 0},
        {"turn about Z", {}, {0, 0, 90}, {1, 1, 1}, {1, 0, 0}, 0, 1, 0},
        // X first, then Y: (0, 1, 0) -> (0, 0, 1) -> (1, 0, 0).
        {"X before Y", {}, {90, 90, 0}, {1, 1, 1}, {0, 1, 0}, 1, 0, 0},
        // Scaled before it is turned, translated last.
        {"scale turn translate", {5, 6, 7}, {0, 0, 90}, {2, 3, 4}, {1, 0, 0}, 5, 8, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the last case, (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to
        // (5, 8, 7). Scaling after the turn would stretch Y by 3 instead of X by 2 and give (5, 9,
        // 7).
        expectNear(KFbxXMatrix::FromTRS(c.t, c.r, c.s).MultT(c.point), c.x, c.y, c.z);
    }
}

TEST(FbxMatrixTest, ProductAppliesLeftFirstAndTranslationSitsInRow3) {
    const KFbxXMatrix move = KFbxXMatrix::FromTRS({10, 0, 0}, {}, {1, 1, 1});
    const KFbxXMatrix turn = KFbxXMatrix::FromTRS({}, {0, 0, 90}, {1, 1, 1});
    // Points are row vectors, so the left factor acts first: (1, 0, 0) moves to (11, 0, 0) and
    // then turns to (0, 11, 0). With the factors swapped it turns to (0, 1, 0) first and then
    // moves to (10, 1, 0).
    expectNear((move * turn).MultT({1, 0, 0}), 0, 11, 0);
    expectNear((turn * move).MultT({1, 0, 0}), 10, 1, 0);
    EXPECT_EQ(move.Get(3, 0), 10.0);
    // Elements are stored row by row, so row 3, column 0 is element 3 * 4 + 0 = 12.
    EXPECT_EQ(move.mData[12], 10.0);
    expectNear(move.GetT(), 10, 0, 0);
    const KFbxMatrix copy(move * turn);
    // Exact equality is right here: the same product is computed twice, and the conversion to
    // KFbxMatrix must copy the numbers without recomputing them.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy.mData[i], (move * turn).mData[i]);
}

TEST(FbxMatrixTest, ToTRSGivesBackWhatComposesTheSameMatrix) {
    const struct {
        const char* what;
        KFbxVector4 t, r, s;
    } cases[] = {
        {"general", {1, -2, 3}, {30, -40, 125}, {2, 0.5, 3}},
        {"gimbal lock", {0, 0, 0}, {20, 90, 0}, {1, 1, 1}},
        {"gimbal lock down", {0, 0, 0}, {-35, -90, 0}, {1, 1, 1}},
        {"mirrored", {0, 0, 0}, {0, 0, 0}, {0.1, -0.1, 0.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KFbxXMatrix m = KFbxXMatrix::FromTRS(c.t, c.r, c.s);
        KFbxVector4 t, r, s;
        m.ToTRS(t, r, s);
        // The matrices are compared, not the angles and scales, because the split is not unique.
        // With Y at 90 or -90 degrees only a combination of the X and Z angles is fixed, and a
        // mirroring can be put on one axis or another with a different turn.
        const KFbxXMatrix again = KFbxXMatrix::FromTRS(t, r, s);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(again.mData[i], m.mData[i], 1e-12) << i;
    }
    KFbxVector4 t, r, s;
    // Away from those special cases, with positive scales and a Y angle between -90 and 90, ToTRS
    // must return the very numbers that went in.
    KFbxXMatrix::FromTRS({1, -2, 3}, {30, -40, 125}, {2, 0.5, 3}).ToTRS(t, r, s);
    expectNear(r, 30, -40, 125);
    expectNear(s, 2, 0.5, 3);
    expectNear(t, 1, -2, 3);
}

TEST_F(SceneTest, NodeTransformGlobalAndDefaults) {
    KFbxNode* parent = KFbxNode::Create(manager, "parent");
    KFbxNode* child = KFbxNode::Create(manager, "child");
    ASSERT_TRUE(parent->AddChild(child));
    parent->SetDefaultT({10, 0, 0});
    parent->SetDefaultR({0, 0, 90});
    child->SetDefaultT({1, 2, 3});
    // The child's point: translated by its own (1, 2, 3), then turned and
    // moved by the parent.
    expectNear(child->GetGlobalFromDefaultTake().MultT({0, 0, 0}), 8, 1, 3);

    KFbxXMatrix local;
    // Only rows 0, 1 and 3 are touched: X goes to Y and Y to -X, a turn of 90 degrees about Z,
    // with a move of 5 along X. The elements not set here keep what the default constructor gave
    // them.
    local.Set(0, 0, 0), local.Set(0, 1, 1), local.Set(1, 0, -1), local.Set(1, 1, 0), local.Set(3, 0, 5);
    // Setting the matrix replaces the child's earlier default translation (1, 2, 3), and the
    // getters below must read their values out of the new matrix.
    child->SetLocalTransform(local);
    // The 7 is a marker in the fourth element, which shows whether a getter writes more than the
    // three coordinates.
    KFbxVector4 t(0, 0, 0, 7), r(0, 0, 0, 7);
    child->GetDefaultT(t);
    child->GetDefaultR(r);
    expectNear(t, 5, 0, 0);
    expectNear(r, 0, 0, 90);
    EXPECT_EQ(t.mData[3], 7.0);  // element 3 is left alone
    for (int i = 0; i < 16; ++i) EXPECT_EQ(child->GetLocalTransform().mData[i], local.mData[i]);
    parent->Destroy();
}

TEST_F(SceneTest, AddChildRefusesWhatWouldBreakTheTree) {
    KFbxScene* scene = KFbxScene::Create(manager, "");
    KFbxNode* a = KFbxNode::Create(manager, "a");
    KFbxNode* b = KFbxNode::Create(manager, "b");
    EXPECT_FALSE(a->AddChild(nullptr));
    EXPECT_FALSE(a->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));
    // Accepting this would close a cycle, a under b under a, and a walk over the tree or its
    // destruction would not end.
    EXPECT_FALSE(b->AddChild(a));  // an ancestor
    EXPECT_FALSE(scene->GetRootNode()->AddChild(b));  // already has a parent
    EXPECT_FALSE(a->AddChild(scene->GetRootNode()));  // a scene's root
    // A node that already has children may itself be added, so a arrives under the root together
    // with b.
    ASSERT_TRUE(scene->GetRootNode()->AddChild(a));
    EXPECT_EQ(scene->GetRootNode()->GetChild(0), a);
    EXPECT_EQ(a->GetChild(1), nullptr);
    // No take was created, yet a node reports one, named "Default"; code that loops over takes has
    // to expect it.
    EXPECT_EQ(a->GetTakeNodeCount(), 1);
    EXPECT_STREQ(a->GetTakeNodeName(0), "Default");
    EXPECT_EQ(a->GetTakeNodeName(1), nullptr);

    // Destroying a child takes it out of its parent; the root stays with
    // its scene.
    b->Destroy();
    EXPECT_EQ(a->GetChildCount(), 0);
    scene->GetRootNode()->Destroy();
    // The root ignores a direct Destroy and keeps its child a; only destroying the scene below
    // ends them.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    scene->Destroy();
}

TEST_F(SceneTest, DeepTreesGoWithoutRecursion) {
    KFbxNode* top = KFbxNode::Create(manager, "top");
    KFbxNode* node = top;
    // One stack frame per level would be at risk of overflowing the stack at this depth, so
    // linking, counting and destroying must walk the tree with loops. AddChild also has to look
    // for ancestors on each call, which must stay cheap enough for 200000 calls.
    for (int i = 0; i < 200000; ++i) {
        KFbxNode* child = KFbxNode::Create(manager, "");
        ASSERT_TRUE(node->AddChild(child));
        if (i % 1000 == 0) node->AddNodeAttribute(KFbxMesh::Create(manager, ""));
        node = child;
    }
    node->AddChild(KFbxNode::Create(manager, ""));  // a fork at the bottom
    EXPECT_GT(manager->GetLiveObjectCount(), 200000);

    KFbxTakeNode* take = top->CreateTakeNode("Take 001");
    KFCurveNode* curve = take->GetKFCurveNode();
    for (int i = 0; i < 200000; ++i) {
        // Each round adds 1 key on the chain's curve node and 2 on its leaf. The leaf is added
        // first, so the chain continues in the second child, and the last node of the chain has no
        // keys of its own.
        curve->SetOwnKeyCount(1);
        curve->Add()->SetOwnKeyCount(2);  // a leaf beside the chain
        curve = curve->Add();
    }
    EXPECT_EQ(take->GetKFCurveNode()->GetCount(), 2);
    // The total covers the whole tree: 200000 rounds of 1 + 2 keys make 600000.
    EXPECT_EQ(take->GetKFCurveNode()->KeyGetCount(false), 600000);
    top->Destroy();
}

TEST_F(SceneTest, AttributesAndDeformersBelongToTheirOwner) {
    KFbxNode* node = KFbxNode::Create(manager, "n");
    KFbxMesh* mesh = KFbxMesh::Create(manager, "");
    KFbxSkeleton* skeleton = KFbxSkeleton::Create(manager, "");
    // The general factory refuses eMESH, so a mesh has to come from KFbxMesh::Create. A type
    // number it does not know, such as 17 below, is accepted and kept as it is.
    EXPECT_EQ(KFbxNodeAttribute::Create(manager, "", KFbxNodeAttribute::eMESH), nullptr);
    KFbxNodeAttribute* weird = KFbxNodeAttribute::Create(manager, "", 17);
    ASSERT_TRUE(node->AddNodeAttribute(skeleton));
    ASSERT_TRUE(node->AddNodeAttribute(mesh));
    ASSERT_TRUE(node->AddNodeAttribute(weird));
    EXPECT_FALSE(node->AddNodeAttribute(mesh));
    EXPECT_FALSE(node->AddNodeAttribute(nullptr));
    EXPECT_EQ(mesh->GetNode(), node);
    EXPECT_EQ(static_cast<int>(weird->GetAttributeType()), 17);
    EXPECT_EQ(skeleton->GetAttributeType(), KFbxNodeAttribute::eSKELETON);

    KFbxDeformer* skin = KFbxDeformer::Create(manager, "", KFbxDeformer::eSKIN);
    // AddDeformer returns the new deformer's index, or -1 when it refuses one the mesh already
    // holds.
    EXPECT_EQ(mesh->AddDeformer(skin), 0);
    EXPECT_EQ(mesh->AddDeformer(skin), -1);
    EXPECT_EQ(mesh->AddDeformer(KFbxDeformer::Create(manager, "")), 1);
    skin->Destroy();
    // Destroying the skin takes it out of the mesh, and the untyped deformer moves from index 1 to
    // 0. The assertion stops the test before index 0 is read from an empty list.
    ASSERT_EQ(mesh->GetDeformerCount(), 1);
    EXPECT_EQ(mesh->GetDeformer(0)->GetDeformerType(), KFbxDeformer::eUNIDENTIFIED);

    skeleton->Destroy();
    // The skeleton was attribute 0; once it is gone the later ones close the gap, so the mesh
    // moves from index 1 to 0. Code that destroys attributes while looping by index must allow for
    // that shift.
    ASSERT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_EQ(node->GetNodeAttributeByIndex(0), mesh);

    KFbxCamera* camera = KFbxCamera::Create(manager, "");
    // A camera has no position of its own here: without a node it reads as the origin, and once
    // attached it follows the node's default translation.
    expectNear(camera->GetPosition(), 0, 0, 0);
    node->AddNodeAttribute(camera);
    node->SetDefaultT({1, 2, 3});
    expectNear(camera->GetPosition(), 1, 2, 3);
    node->Destroy();
}

TEST_F(SceneTest, PolygonQueries) {
    KFbxMesh* mesh = meshOf({{0, 1, 2}, {2, 3, 4, 5}, {}});
    mesh->BeginPolygon();
    mesh->AddPolygon(7);  // still open: not counted
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    // The finished polygons hold 3 + 4 corners; the open polygon's corner 7 stays out of this
    // count until EndPolygon.
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 7);
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(mesh->GetPolygonSize(2), -1);
    // Polygon 1 starts after the three corners of polygon 0, at position 3, so its corner 3 lies
    // at position 6 and names control point 5.
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 3), 5);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 4), -1);
    EXPECT_EQ(mesh->GetPolygonVertex(-1, 0), -1);
    EXPECT_FALSE(mesh->IsTriangleMesh());
    // Sizes 3 and 4 differ, so there is no common size and the answer is 0.
    EXPECT_EQ(mesh->GetUniformPolygonSize(), 0);
    mesh->EndPolygon();
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetPolygonVertices()[7], 7);
    mesh->Destroy();

    KFbxMesh* quads = meshOf({{0, 1, 2, 3}, {1, 2, 3, 4}});
    EXPECT_EQ(quads->GetUniformPolygonSize(), 4);
    EXPECT_FALSE(quads->IsTriangleMesh());
    quads->Destroy();

    KFbxMesh* empty = meshOf({}, 0);
    // With no polygons, none breaks the triangle rule, so the answer is true, while the uniform
    // size is still 0. A caller cannot take true to mean that there are triangles to read.
    EXPECT_TRUE(empty->IsTriangleMesh());
    EXPECT_EQ(empty->GetUniformPolygonSize(), 0);
    EXPECT_EQ(empty->GetPolygonVertices(), nullptr);
    EXPECT_EQ(empty->GetControlPoints(), nullptr);
    empty->Destroy();
}

// Polygons added at once are the ones added corner by corner; whatever is
// refused leaves the mesh as it was.
TEST_F(SceneTest, PolygonsAddedAtOnceAsCornerByCorner) {
    const std::vector<int> sizes{3, 4, 1}, corners{0, 1, 2, 2, 3, 4, 5, 7};
    const auto sizeAt = [&](int p) { return sizes[static_cast<std::size_t>(p)]; };
    const auto cornerAt = [&](int i) { return corners[static_cast<std::size_t>(i)]; };
    // The one-corner polygon {6} is there first in both meshes, so adding at once must shift the
    // new polygons' starts by one: they begin at 1, 4 and 8 rather than 0, 3 and 7.
    KFbxMesh* byCorner = meshOf({{6}, {0, 1, 2}, {2, 3, 4, 5}, {7}});
    KFbxMesh* atOnce = meshOf({{6}});
    ASSERT_TRUE(atOnce->AddPolygons(3, 8, sizeAt, cornerAt));
    ASSERT_EQ(atOnce->GetPolygonCount(), byCorner->GetPolygonCount());
    ASSERT_EQ(atOnce->GetPolygonVertexCount(), byCorner->GetPolygonVertexCount());
    for (int p = 0; p < byCorner->GetPolygonCount(); ++p) {
        EXPECT_EQ(atOnce->GetPolygonVertexIndex(p), byCorner->GetPolygonVertexIndex(p));
        EXPECT_EQ(atOnce->GetPolygonSize(p), byCorner->GetPolygonSize(p));
    }
    for (int i = 0; i < byCorner->GetPolygonVertexCount(); ++i)
        EXPECT_EQ(atOnce->GetPolygonVertices()[i], byCorner->GetPolygonVertices()[i]);
    byCorner->Destroy();

    // In order: a size of 0 and sizes adding up to 7 and to 9 instead of the stated 8, then a
    // negative size. The first and last lists do add up to 8, so checking the sum alone would let
    // them through.
    const std::vector<int> badSizes[] = {{3, 0, 5}, {3, 4}, {3, 4, 2}, {3, -1, 6}};
    for (const std::vector<int>& bad : badSizes) {
        const auto badAt = [&](int p) { return bad[static_cast<std::size_t>(p)]; };
        EXPECT_FALSE(atOnce->AddPolygons(static_cast<int>(bad.size()), 8, badAt, cornerAt)) << bad[1];
    }
    EXPECT_FALSE(atOnce->AddPolygons(-1, 8, sizeAt, cornerAt));
    EXPECT_FALSE(atOnce->AddPolygons(3, -8, sizeAt, cornerAt));
    // The exception comes at corner 5, after five corners were asked for. It must reach the
    // caller, and the counts checked below show that no part of the new polygons stays behind.
    EXPECT_THROW(atOnce->AddPolygons(3, 8, sizeAt, [](int i) { return i < 5 ? i : throw 5; }), int);
    atOnce->BeginPolygon();
    EXPECT_FALSE(atOnce->AddPolygons(3, 8, sizeAt, cornerAt));  // a polygon is open
    // Closing the polygon without corners adds nothing, so the mesh still has its 4 polygons and 9
    // corners.
    atOnce->EndPolygon();
    EXPECT_EQ(atOnce->GetPolygonCount(), 4);
    EXPECT_EQ(atOnce->GetPolygonVertexCount(), 9);
    EXPECT_EQ(atOnce->GetPolygonSize(3), 1);
    EXPECT_EQ(atOnce->GetPolygonVertex(3, 0), 7);
    atOnce->Destroy();
}

TEST_F(SceneTest, NormalsAreReadByPositionWhateverTheirMapping) {
    KFbxMesh* mesh = meshOf({{0, 1, 2}, {2, 3, 4}});
    KFbxVector4 n(9, 9, 9);
    int p = 0, c = 0;
    EXPECT_FALSE(mesh->GetPolygonVertexNormal(p, c, n));  // no layer
    mesh->CreateLayer();
    KFbxLayerElementNormal* normals = mesh->GetLayer(0)->CreateNormals();
    normals->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    // Four normals serve six corners, and each X holds its own position in the array. Corner 0 of
    // polygon 1 is control point 2 but flat position 3, and the expected 3 shows that the position
    // counts even under eBY_CONTROL_POINT. Its corner 1 is position 4, past the end, so the read
    // fails.
    for (int i = 0; i < 4; ++i) normals->GetDirectArray().push_back(KFbxVector4(i, 0, 0));
    const struct {
        int p, c;
        bool read;
        double x;
    } cases[] = {{0, 0, true, 0}, {1, 0, true, 3}, {1, 1, false, 9}, {0, 3, false, 9}, {2, 0, false, 9},
                 {-1, 0, false, 9}};
    for (const auto& k : cases) {
        // The output is reset to 9 for each case, so a failed read can be seen to leave it
        // untouched.
        n = KFbxVector4(9, 9, 9);
        int pp = k.p, cc = k.c;
        EXPECT_EQ(mesh->GetPolygonVertexNormal(pp, cc, n), k.read) << k.p << "," << k.c;
        EXPECT_EQ(n.mData[0], k.x);
    }
    mesh->Destroy();
}

TEST_F(SceneTest, UVQueriesByMappingAndReference) {
    KFbxMesh* mesh = meshOf({{0, 1, 2}, {2, 1, 3}});
    EXPECT_EQ(mesh->GetTextureUVCount(), 0);
    EXPECT_EQ(mesh->GetTextureUV(), nullptr);
    EXPECT_EQ(mesh->GetUVLayerCount(), 0);
    mesh->CreateLayer();
    mesh->CreateLayer();
    KFbxLayerElementUV* uv = mesh->GetLayer(0)->CreateDiffuseUV();
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(KFbxLayerElement::eNORMAL), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), uv);
    uv->GetDirectArray().assign(4, KFbxVector2(0.5, 0.25));
    // Corner 0 of polygon 1 is flat position 3, where the index is 0. Its corner 2 is position 5,
    // past these five entries, and gives -1.
    uv->GetIndexArray() = {3, 2, 1, 0, 1};  // one short of the corners
    mesh->GetLayer(1)->CreateDiffuseUV();
    EXPECT_EQ(mesh->GetUVLayerCount(), 2);
    EXPECT_EQ(mesh->GetTextureUVCount(), 4);
    EXPECT_EQ(mesh->GetTextureUVCount(KFbxLayerElement::eNORMAL), 0);

    const struct {
        const char* what;
        KFbxLayerElement::EMappingMode mapping;
        KFbxLayerElement::EReferenceMode reference;
        int p, c, index;
    } cases[] = {
        {"indexed", KFbxLayerElement::eBY_POLYGON_VERTEX, KFbxLayerElement::eINDEX_TO_DIRECT, 1, 0, 0},
        {"beyond the index array", KFbxLayerElement::eBY_POLYGON_VERTEX, KFbxLayerElement::eINDEX_TO_DIRECT, 1, 2, -1},
        {"corner out of range", KFbxLayerElement::eBY_POLYGON_VERTEX, KFbxLayerElement::eINDEX_TO_DIRECT, 0, 3, -1},
        {"direct", KFbxLayerElement::eBY_POLYGON_VERTEX, KFbxLayerElement::eDIRECT, 1, 0, -1},
        {"per control point", KFbxLayerElement::eBY_CONTROL_POINT, KFbxLayerElement::eINDEX_TO_DIRECT, 1, 0, -1},
    };
    for (const auto& k : cases) {
        uv->SetMappingMode(k.mapping);
        uv->SetReferenceMode(k.reference);
        // An index comes back only for per-corner mapping with an index array. Corner 3 of polygon
        // 0 must also give -1, although position 3 exists, because it belongs to polygon 1.
        EXPECT_EQ(mesh->GetTextureUVIndex(k.p, k.c), k.index) << k.what;
    }
    mesh->Destroy();
}

TEST_F(SceneTest, RemoveBadPolygonsTakesTheirCornersOutOfTheLayers) {
    // Polygon 1 names 2 twice, polygon 3 (20 corners) names 5 twice.
    KFbxMesh* mesh = meshOf({{0, 1, 2},
                             {2, 3, 2},
                             {3, 4, 5, 6},
                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 5}},
                            20);
    mesh->CreateLayer();
    KFbxLayerElementUV* uv = mesh->GetLayer(0)->CreateDiffuseUV();
    uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    KFbxLayerElementNormal* normals = mesh->GetLayer(0)->CreateNormals();
    normals->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    for (int j = 0; j < mesh->GetPolygonVertexCount(); ++j) {
        // Both arrays are labelled with the corner's original position, so what is left after the
        // removal shows which corners were kept.
        uv->GetIndexArray().push_back(100 + j);
        normals->GetDirectArray().push_back(KFbxVector4(j, 0, 0));
    }
    EXPECT_EQ(mesh->RemoveBadPolygons(), 2);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 7);
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 3);
    // Polygon 1 held positions 3 to 5 and polygon 3 held 10 to 29. Positions 0 to 2 and 6 to 9
    // remain, in order.
    EXPECT_EQ(uv->GetIndexArray(), (std::vector<int>{100, 101, 102, 106, 107, 108, 109}));
    int p = 1, c = 1;
    KFbxVector4 n;
    ASSERT_TRUE(mesh->GetPolygonVertexNormal(p, c, n));
    // The old polygon 2 is now polygon 1, and its corner 1 was at position 7 before the removal;
    // the normal must have moved along with it.
    EXPECT_EQ(n.mData[0], 7.0);
    EXPECT_EQ(mesh->RemoveBadPolygons(), 0);
    mesh->Destroy();
}

TEST_F(SceneTest, RemoveBadPolygonsFindsEitherPairOfATriangle) {
    // The repeated point sits in corners 0 and 1, then 1 and 2, then 0 and 2, so each of the three
    // possible pairs in a triangle is tried, with good triangles in between.
    KFbxMesh* mesh = meshOf({{1, 1, 2}, {0, 1, 2}, {3, 4, 4}, {5, 6, 5}, {2, 3, 4}});
    EXPECT_EQ(mesh->RemoveBadPolygons(), 3);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 0);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 2);
    mesh->Destroy();
}

TEST_F(SceneTest, SetControlPointsCopiesThemOrLeavesNone) {
    const KFbxVector4 points[] = {{1, 2, 3, 4}, {-5, 6, -7, 0}};
    KFbxMesh* mesh = meshOf({}, 5);
    mesh->SetControlPoints(points, 2);
    ASSERT_EQ(mesh->GetControlPointsCount(), 2);
    // All four elements are compared, since the fourth must be copied too: it is 4 in one point
    // and 0 in the other.
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(mesh->GetControlPoints()[i].mData[c], points[i].mData[c]);
    // A count of 0 drops the points set before, and a null source with a positive count leaves
    // none either.
    mesh->SetControlPoints(points, 0);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    mesh->SetControlPoints(nullptr, 2);
    EXPECT_EQ(mesh->GetControlPoints(), nullptr);
    mesh->Destroy();
}

// Points made one by one are asked for once each, in order; a count of none
// or an exception leaves no points.
TEST_F(SceneTest, SetControlPointsFromAsksEachPointOnceInOrder) {
    KFbxMesh* mesh = meshOf({}, 5);
    std::vector<int> asked;
    const auto pointAt = [&](int i) {
        asked.push_back(i);
        // The negative zero at point 2 equals 0.0 under ==, so only the byte comparison below can
        // tell whether it was kept.
        return KFbxVector4(i, -i, 0.5 * i, i == 2 ? -0.0 : 1.0);
    };
    ASSERT_TRUE(mesh->SetControlPointsFrom(3, pointAt));
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(mesh->GetControlPointsCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const KFbxVector4 expected = KFbxVector4(i, -i, 0.5 * i, i == 2 ? -0.0 : 1.0);
        EXPECT_EQ(std::memcmp(mesh->GetControlPoints()[i].mData, expected.mData, sizeof expected.mData), 0) << i;
    }
    // Zero points counts as success, unlike a refusal, and GetControlPoints then returns null.
    EXPECT_TRUE(mesh->SetControlPointsFrom(0, pointAt));
    EXPECT_EQ(mesh->GetControlPoints(), nullptr);
    // Two points are put in first so that the throwing call has something to lose: afterwards the
    // count is 0, with neither the old points nor the two already made.
    ASSERT_TRUE(mesh->SetControlPointsFrom(2, pointAt));
    EXPECT_THROW(mesh->SetControlPointsFrom(4, [](int i) { return i < 2 ? KFbxVector4() : throw 7; }), int);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    mesh->Destroy();
}

TEST(FbxManagerTest, CountsLiveObjectsAndOutlivesThem) {
    KFbxSdkManager* manager = KFbxSdkManager::CreateKFbxSdkManager();
    ASSERT_NE(manager, nullptr);
    KFbxScene* scene = KFbxScene::Create(manager, "");
    EXPECT_EQ(manager->GetLiveObjectCount(), 2);  // the scene and its root
    scene->GetRootNode()->AddChild(KFbxNode::Create(manager, ""));
    EXPECT_EQ(manager->GetLiveObjectCount(), 3);
    // The manager stays alive while objects made with it exist, so this call only asks for its end
    // and the scene can still be destroyed. After that the pointer must not be used again.
    manager->Destroy();  // waits for the scene
    scene->Destroy();
    // Objects made without a manager are counted nowhere.
    KFbxMesh* loose = KFbxMesh::Create(nullptr, nullptr);
    ASSERT_NE(loose, nullptr);
    // A null name is stored as an empty string, so GetName can be read without a null check.
    EXPECT_STREQ(loose->GetName(), "");
    loose->Destroy();
}

}  // namespace
