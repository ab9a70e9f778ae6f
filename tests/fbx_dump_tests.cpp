// The node-tree dump on scenes built by hand: every line of a small tree,
// the line of each attribute kind, skeleton types, deformer kinds, and trees
// too deep for a recursive walk.
#include <pthread.h>

#include <functional>

#include "FbxTestCase.h"

using namespace morvex::fbx;

namespace {

// Builds small node trees by hand, runs the dump on them with the log captured, and compares the
// captured lines with text written out in the tests. The fixture's manager creates the nodes and
// attributes; attributes are hung on nodes, nodes under a root, and the tests keep just the root
// in an FbxOwned. Lines that hold a node's address are put together at run time, the others are
// literal. The depth test at the end builds long chains instead, and walks them on a thread with a
// small stack.
class FbxDumpTest : public FbxTest {
protected:
    // The capture lives for this one call, so the result holds what dumpNodes wrote and nothing
    // that was logged while the tree was being built.
    Lines dump(KFbxNode* node, int depth = 0) {
        LogCapture log;
        dumpNodes(node, depth);
        return log.lines();
    }
    // Creates the node and links it below parent in one step. The pointer is for building further;
    // the tests never release it on its own, unlike the root.
    KFbxNode* child(KFbxNode& parent, const char* name) {
        KFbxNode* node = KFbxNode::Create(manager, name);
        EXPECT_TRUE(parent.AddChild(node));
        return node;
    }
};

// Runs work on a thread with a stack far too small for a walk that recurses
// once per level of the trees below.
void runOnSmallStack(const std::function<void()>& work) {
    // The size is 256 KiB, 262144 bytes. Spread over the 5000 levels of the first chain that is
    // about 52 bytes a level, too little for a call that keeps its own variables, so a recursive
    // walk would overflow here even where the main thread's stack might hold it.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // pthread_create takes a plain function pointer, which a lambda converts to as long as it
    // captures nothing. So the work travels as the void pointer argument and is called from there.
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    // The join has to come before the return: work is passed by address and its lambda refers to
    // variables of the calling test. After it, the test may read what the thread wrote.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A chain of count nodes below root, the last one returned.
KFbxNode* chain(KFbxSdkManager* manager, KFbxNode& root, int count) {
    // Each new node becomes the parent of the next, so count is also the depth of the last node
    // below root. With a count of 0 the result is root itself.
    KFbxNode* last = &root;
    for (int i = 0; i < count; ++i) {
        KFbxNode* next = KFbxNode::Create(manager, "link");
        last->AddChild(next);
        last = next;
    }
    return last;
}

// A negative depth gives an empty string, as depth 0 does.
TEST(FbxDepthSpaceTest, FourBlanksPerLevel) {
    EXPECT_EQ(depthSpace(0), "");
    EXPECT_EQ(depthSpace(1), "    ");
    EXPECT_EQ(depthSpace(3), std::string(12, ' '));
    EXPECT_EQ(depthSpace(-5), "");
}

TEST_F(FbxDumpTest, WritesEveryLineOfATreePreOrder) {
    FbxOwned<KFbxNode> root(KFbxNode::Create(manager, "root"));
    KFbxNode* holder = child(*root, "holder");
    KFbxNode* leaf = child(*holder, "leaf");
    KFbxNode* sibling = child(*root, "sibling");

    // A node already has a take named Default, so this one becomes take 1 and the holder's take
    // count is 2.
    KFbxTakeNode* walk = holder->CreateTakeNode("Walk");
    KFCurveNode* curves = walk->GetKFCurveNode();
    // The key count takes in the whole curve tree: 1 on the top node, 3 on its first child, 0 on
    // the second and 4 below that, 8 together. The curve count takes in direct children alone,
    // here 2.
    curves->SetOwnKeyCount(1);
    curves->Add()->SetOwnKeyCount(3);
    KFCurveNode* second = curves->Add();
    second->Add()->SetOwnKeyCount(4);  // below a child: counted, not a curve of the take

    KFbxSkeleton* skeleton = KFbxSkeleton::Create(manager, "bone");
    skeleton->SetSkeletonType(KFbxSkeleton::eLIMB_NODE);
    // Sets the limb length but not its default, so the dump must show 2.5000 beside 1.0000. This
    // tells apart two lines that would otherwise hold the same number.
    skeleton->SetLimbLength(2.5);
    holder->AddNodeAttribute(skeleton);
    KFbxMesh* mesh = buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh->AddDeformer(KFbxDeformer::Create(manager, "skin", KFbxDeformer::eSKIN));
    mesh->AddDeformer(KFbxDeformer::Create(manager, "cache", KFbxDeformer::eVERTEX_CACHE));
    mesh->SetShapeCount(5);
    holder->AddNodeAttribute(mesh);

    // The camera's position line is expected to show this translation of its node, as the camera
    // itself is given none.
    leaf->SetDefaultT({1, 2, 3, 0});
    KFbxCamera* camera = KFbxCamera::Create(manager, "eye");
    camera->SetUpVector({0, 0, 1, 0});
    camera->SetRoll(15);
    camera->SetTurnTable(-0.5);
    leaf->AddNodeAttribute(camera);

    // The node's address differs from run to run, so the header line is composed from the node
    // instead of being written as a literal.
    const auto header = [](const std::string& space, int depth, const KFbxNode* node, int children, int attributes) {
        return space + std::to_string(depth) + ": Inspecting Node " + hexIdentity(node) + ", with " +
               std::to_string(children) + " children and " + std::to_string(attributes) + " attributes";
    };
    // These are the four lines of a node that was given no take of its own: it still reports the
    // Default take, with no curves and no keys.
    const auto defaultTake = [](const std::string& space) {
        return Lines{space + "   * Take Node Count:    1", space + "      * Take Node  0: [Default]",
                     space + "         * Curves:           0", space + "         * Key Count:        0"};
    };
    // The order of this list is part of the test. Root comes first, then holder with its leaf, and
    // sibling last, after the whole subtree of holder; within a node, name and takes come before
    // the attributes.
    Lines expected = {header("", 0, root.get(), 2, 0), "   * Name:  [root]"};
    for (const auto& line : defaultTake("")) expected.push_back(line);
    const std::string one(4, ' '), two(8, ' ');
    for (const std::string& line : {
             header(one, 1, holder, 1, 2),
             one + "   * Name:  [holder]",
             one + "   * Take Node Count:    2",
             one + "      * Take Node  0: [Default]",
             one + "         * Curves:           0",
             one + "         * Key Count:        0",
             one + "      * Take Node  1: [Walk]",
             one + "         * Curves:           2",
             one + "         * Key Count:        8",
             one + "   * skeleton",
             one + "      * Type: Limb Node",
             one + "      * limb length:      2.5000",
             one + "      * limb def. length: 1.0000",
             one + "      * limb node size:   100.0000",
             one + "      * limb def. size:   100.0000",
             one + "   * mesh",
             one + "      * Shape Count:             5",
             one + "      * control points:          3",
             one + "      * polygons:                1",
             one + "      * polygon vertices:        3",
             one + "      * UV Layers:               0",
             one + "      * Texture UV Count:        0",
             one + "      * Is Triangle Mesh? Yes",
             one + "      * Deformers:               2",
             one + "         * Deformer 0",
             one + "         * Type: Skin",
             one + "         * Deformer 1",
             one + "         * Type: Vertex Cache",
             header(two, 2, leaf, 0, 1),
             two + "   * Name:  [leaf]",
         })
        expected.push_back(line);
    for (const auto& line : defaultTake(two)) expected.push_back(line);
    for (const std::string& line : {
             two + "   * camera",
             two + "      * position:  1.0000 2.0000 3.0000",
             two + "      * up vector: 0.0000 0.0000 1.0000",
             two + "      * roll:      15.0000",
             two + "      * turntable: -0.5000",
             header(one, 1, sibling, 0, 0),
             one + "   * Name:  [sibling]",
         })
        expected.push_back(line);
    for (const auto& line : defaultTake(one)) expected.push_back(line);
    EXPECT_EQ(dump(root.get()), expected);
}

TEST_F(FbxDumpTest, EachAttributeKindHasItsLine) {
    const struct {
        int kind;
        const char* line;
    } cases[] = {
        {0, "   * unidentified"},
        {1, "   * null"},
        {2, "   * marker"},
        {5, "   * nurb"},
        {6, "   * patch"},
        {8, "   * camera_switcher"},
        {9, "   * light"},
        {10, "   * optical_reference"},
        {11, "   * optical_marker"},
        {12, "   * constraint"},
        {13, "   * nurbs_curve"},
        {14, "   * trim_nurbs_surface"},
        {15, "   * boundary"},
        {16, "   * nurbs_surface"},
        {17, "   * Something weird just happened ... node type 17 ?"},
        {-1, "   * Something weird just happened ... node type -1 ?"},
    };
    // The last two table entries, 17 and -1, lie on either side of the named kinds. They must
    // still give one line that shows the number, not be skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        FbxOwned<KFbxNode> node(KFbxNode::Create(manager, "n"));
        ASSERT_TRUE(node->AddNodeAttribute(KFbxNodeAttribute::Create(manager, "a", c.kind)));
        const Lines lines = dump(node.get());
        // Six lines come from the bare node: header, name, take count, take name, curves and key
        // count. Index 6 is therefore the first line of the attribute.
        ASSERT_EQ(lines.size(), 7u);  // the six lines of a bare node, then the kind's
        EXPECT_EQ(lines[6], c.line);
    }
}

TEST_F(FbxDumpTest, SkeletonTypesAndTheirLimbLines) {
    const struct {
        int type;
        const char* line;
    } cases[] = {
        {0, "      * Type: Root"},
        {1, "      * Type: Limb"},
        {2, "      * Type: Limb Node"},
        {3, "      * Type: Effector (Root)"},
        {4, "      * *** Weird Type (4) ***"},
        {-1, "      * *** Weird Type (-1) ***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        FbxOwned<KFbxNode> node(KFbxNode::Create(manager, "n"));
        KFbxSkeleton* skeleton = KFbxSkeleton::Create(manager, "s");
        // The cast from int lets the table use 4 and -1, for which the dump has no name and must
        // print the raw number.
        skeleton->SetSkeletonType(static_cast<KFbxSkeleton::ESkeletonType>(c.type));
        // Only the node size is changed, so 0.2500 has to appear in that line alone while the
        // other three limb lines keep their defaults.
        skeleton->SetLimbNodeSize(0.25);
        node->AddNodeAttribute(skeleton);
        const Lines lines = dump(node.get());
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(Lines(lines.begin() + 6, lines.end()),
                  (Lines{"   * skeleton", c.line, "      * limb length:      1.0000", "      * limb def. length: 1.0000",
                         "      * limb node size:   0.2500", "      * limb def. size:   100.0000"}));
    }
}

TEST_F(FbxDumpTest, DeformerKindsOutsideSkinAndCacheAndTwoMeshBlocks) {
    FbxOwned<KFbxNode> node(KFbxNode::Create(manager, "n"));
    KFbxMesh* quad = buildFbxMesh(manager, "q", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    quad->AddDeformer(KFbxDeformer::Create(manager, "plain", KFbxDeformer::eUNIDENTIFIED));
    // Kind 3 has a text of its own, Deformer Count, while -7 on the next line falls back to the
    // same Unidentified as the first deformer.
    quad->AddDeformer(KFbxDeformer::Create(manager, "count", 3));
    quad->AddDeformer(KFbxDeformer::Create(manager, "odd", -7));
    quad->CreateLayer();
    // Six UVs on a mesh with four corners: the dump must report the size of the UV array, not a
    // number derived from the polygons.
    quad->GetLayer(0)->CreateDiffuseUV()->GetDirectArray().resize(6);
    node->AddNodeAttribute(quad);
    // A mesh without polygons counts as a triangle mesh, since no polygon has another size; the
    // last block of the expected text holds to this.
    KFbxMesh* empty = buildFbxMesh(manager, "e", {}, {});
    node->AddNodeAttribute(empty);
    const Lines lines = dump(node.get());
    const Lines expected = {
        "   * mesh",
        "      * Shape Count:             0",
        "      * control points:          4",
        "      * polygons:                1",
        "      * polygon vertices:        4",
        "      * UV Layers:               1",
        "      * Texture UV Count:        6",
        "      * Is Triangle Mesh? No",
        "      * Deformers:               3",
        "         * Deformer 0",
        "         * Type: Unidentified",
        "         * Deformer 1",
        "         * Type: Deformer Count",
        "         * Deformer 2",
        "         * Type: Unidentified",
        "   * mesh",
        "      * Shape Count:             0",
        "      * control points:          0",
        "      * polygons:                0",
        "      * polygon vertices:        0",
        "      * UV Layers:               0",
        "      * Texture UV Count:        0",
        "      * Is Triangle Mesh? Yes",
        "      * Deformers:               0",
    };
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin() + 6, lines.end()), expected);
}

TEST_F(FbxDumpTest, StartsAtTheDepthItIsGiven) {
    FbxOwned<KFbxNode> node(KFbxNode::Create(manager, "n"));
    const Lines lines = dump(node.get(), 2);
    ASSERT_EQ(lines.size(), 6u);
    // The given depth sets both the number in the header and the indent: 2 gives eight blanks, and
    // the loop below checks them on each line.
    EXPECT_EQ(lines[0], std::string(8, ' ') + "2: Inspecting Node " + hexIdentity(node.get()) +
                            ", with 0 children and 0 attributes");
    for (const std::string& line : lines) EXPECT_EQ(line.rfind(std::string(8, ' '), 0), 0u) << line;
}

TEST_F(FbxDumpTest, TreesDeeperThanAStackCanRecurse) {
    FbxOwned<KFbxNode> root(KFbxNode::Create(manager, "root"));
    const int depth = 5000;
    KFbxNode* last = chain(manager, *root, depth);
    last->AddNodeAttribute(buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    std::size_t lines = 0;
    std::string lastHeader;
    runOnSmallStack([&] {
        LogCapture log;
        dumpNodes(root.get(), 0);
        lines = log.lines().size();
        // The deepest node ends the log with 15 lines, six of its own and nine of its mesh, so its
        // header stands 15 from the end. The test for an empty log keeps lines - 15 from wrapping
        // round below zero.
        lastHeader = log.lines().empty() ? "" : log.lines()[lines - 15];
    });
    // Root and 5000 links make 5001 nodes of six lines, and the one mesh adds nine: 30015 lines.
    EXPECT_EQ(lines, 6u * (depth + 1) + 9);
    EXPECT_EQ(lastHeader.substr(0, 4 * depth + 6), std::string(4 * depth, ' ') + std::to_string(depth) + ": ");

    auto meshes = morvex::make<MorvexMeshArray>();
    runOnSmallStack([&] {
        // Hangs 100000 more links below the first chain, so the second mesh lies 105000 levels
        // down. Adding nodes and searching both run on the small stack here.
        KFbxNode* longer = chain(manager, *last, 100000);
        longer->AddNodeAttribute(buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
        LogCapture quiet;
        searchForMeshes(root.get(), meshes.get(), 0);
    });
    // One mesh sits at the end of the first chain and one at the end of the second, so the search
    // has to take the mesh of a node and still go on to its children.
    EXPECT_EQ(meshes->count(), 2u);
}

}  // namespace
