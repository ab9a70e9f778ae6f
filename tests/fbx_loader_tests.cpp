// The FBX-path loader: the manager, paths the readers refuse, the log of a
// whole load, files in each text format, and the mesh search's order on
// scenes built by hand.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <thread>

#include "FbxTestCase.h"
#include "testsupport/MeshChecks.h"
#include "testsupport/ModelTexts.h"

using namespace morvex::fbx;

namespace {

// What every loaded mesh must be: indices inside their pools, and bounds as
// calculateBounds gives them.
void expectSound(const Morvex3DObject& mesh) {
    EXPECT_FALSE(firstIndexOutsidePool(mesh));
    // The bounds are recalculated on a copy because the mesh is const and its stored bounds are
    // the values under test.
    auto copy = morvex::adopt(Morvex3DObject::initWithObject(&mesh));
    ASSERT_TRUE(copy);
    copy->calculateBounds();
    // Comparing bytes allows no tolerance: the stored bounds must carry the same bits that a fresh
    // calculation gives, so even 0.0 against -0.0 would fail.
    EXPECT_EQ(std::memcmp(copy->getMinBound(), mesh.getMinBound(), sizeof(Morvex3DVector3)), 0);
    EXPECT_EQ(std::memcmp(copy->getMaxBound(), mesh.getMaxBound(), sizeof(Morvex3DVector3)), 0);
}

// A folder of its own for each test, removed afterwards.
class FbxLoaderTest : public FbxTest {
protected:
    void SetUp() override {
        FbxTest::SetUp();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two runs of the same test at the same time out of each other's
        // files. The closing slash matters, since names are appended to this string directly.
        folder = testing::TempDir() + "morvexfbx_" + test->name() + "_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        FbxTest::TearDown();
    }
    // The name may carry a subfolder, which is created first: "folder.obj/model" leaves a real
    // folder called "folder.obj" behind.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = folder + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(modeltext::writeText(path, text));
        return path;
    }
    struct Load {
        morvex::Ref<MorvexMeshArray> meshes;
        Lines lines;
    };
    // The capture starts before the load, so the lines cover the whole of it. On a failed load the
    // meshes reference is empty and the lines tell why.
    Load load(const std::string& path) {
        LogCapture log;
        Load result;
        result.meshes = morvex::adopt(loadFBXFile(path.c_str()));
        result.lines = log.lines();
        return result;
    }
    // A root with one child holding the given attributes.
    KFbxNode* nodeWith(KFbxNode& parent, const char* name, std::vector<KFbxNodeAttribute*> attributes) {
        // Returns the new child so that it can serve as the parent of a further call. The
        // attributes are added in the order given, which the search tests rely on for the order of
        // their meshes.
        KFbxNode* node = KFbxNode::Create(manager, name);
        EXPECT_TRUE(parent.AddChild(node));
        for (KFbxNodeAttribute* attribute : attributes) EXPECT_TRUE(node->AddNodeAttribute(attribute));
        return node;
    }
    // A triangle mesh of points control points.
    KFbxMesh* triangles(int points) {
        std::vector<FbxPoint> corners;
        // The points zigzag through (0, 0), (1, 1), (2, 0), so the one triangle is never flat. At
        // least three points are needed, as the face uses indices 0 to 2. Any further points only
        // raise the vertex count, which lets a test tell its meshes apart.
        for (int i = 0; i < points; ++i) corners.push_back({double(i), double(i % 2), 0});
        return buildFbxMesh(manager, "m", corners, {{0, 1, 2}});
    }
    std::vector<std::string> search(KFbxNode& root, MorvexMeshArray& meshes) {
        LogCapture log;
        searchForMeshes(&root, &meshes, 0);
        return log.lines();
    }

    // The one mesh of a load, checked with expectSound; null (and a
    // failure) when the load did not give exactly one. The array keeps it.
    const Morvex3DObject* soundOnlyMesh(const Load& result) {
        EXPECT_TRUE(result.meshes && result.meshes->count() == 1);
        if (!result.meshes || result.meshes->count() != 1) return nullptr;
        // Callers may pass a temporary Load, as soundOnlyMesh(load(path)) does. Without this extra
        // reference the array could go at the end of that statement and leave the returned pointer
        // dangling.
        kept.push_back(result.meshes);
        expectSound(*result.meshes->objectAtIndex(0));
        return result.meshes->objectAtIndex(0);
    }

    std::string folder;
    std::vector<morvex::Ref<MorvexMeshArray>> kept;
};

std::vector<std::string> namesOf(const MorvexMeshArray& meshes) {
    std::vector<std::string> names;
    // A mesh without a name still gets an entry, so positions in the result match those in the
    // array.
    for (const Morvex3DObject* mesh : meshes) names.push_back(mesh->getName().value_or("<none>"));
    return names;
}

// Adds half the length of each triangle's cross product. The corners (0, 0), (1, 0), (1, 1) give a
// normal of (0, 0, 1) and so 0.5. Every area counts as positive whatever the winding, so triangles
// that overlap or spill outside the outline make the sum too large instead of cancelling out.
double triangleArea(const Morvex3DObject& mesh) {
    double sum = 0;
    for (std::uint32_t f = 0; f < mesh.faceCount(); ++f) {
        const Morvex3DVector3 &a = mesh.vertices()[mesh.faces()[3 * f]], &b = mesh.vertices()[mesh.faces()[3 * f + 1]],
                              &c = mesh.vertices()[mesh.faces()[3 * f + 2]];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        sum += std::sqrt(nx * nx + ny * ny + nz * nz) / 2;
    }
    return sum;
}

TEST(FbxManagerTest, InitialisedOnceAndOnlyTheFirstLoadSaysSo) {
    // SDKManager outlives a single test, so whether this test sees its creation depends on what
    // ran earlier in the process. The expected log is chosen from this value, which must be read
    // before the first load.
    const bool first = SDKManager == nullptr;
    Lines lines[2];
    for (Lines& captured : lines) {
        // A new capture for each pass keeps the two loads' lines apart.
        LogCapture log;
        EXPECT_EQ(loadFBXFile("/nonexistent/model.fbx"), nullptr);
        captured = log.lines();
    }
    ASSERT_NE(SDKManager, nullptr);
    const Lines failed = {"FBX:  Loading /nonexistent/model.fbx...", "MorvexCore:  Error loading /nonexistent/model.fbx"};
    Lines expectedFirst = failed;
    if (first) expectedFirst.insert(expectedFirst.begin(), "FBX SDK Manager initialized successfully.");
    EXPECT_EQ(lines[0], expectedFirst);
    EXPECT_EQ(lines[1], failed);
}

TEST(FbxManagerTest, LoadsThatStartAtOnceMakeOneManager) {
    const bool first = SDKManager == nullptr;
    LogCapture log;
    std::vector<std::thread> loads;
    // A null path still brings the manager up but loads nothing, so the threads compete over the
    // initialisation alone.
    for (int i = 0; i < 8; ++i) loads.emplace_back([] { loadFBXFile(nullptr); });
    for (std::thread& load : loads) load.join();
    EXPECT_NE(SDKManager, nullptr);
    EXPECT_EQ(log.count("FBX SDK Manager initialized successfully."), first ? 1u : 0u);
    EXPECT_EQ(log.lines().size(), first ? 1u : 0u);  // a null path logs nothing else
}

TEST_F(FbxLoaderTest, PathsThatNoReaderServesFailWithTheirLine) {
    // The files that exist hold valid OBJ text, so only the path can be the reason for the
    // refusal. The third case creates the folder that the last one tries to load, so their order
    // matters.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"extension xyz", write("model.xyz", modeltext::kObj)},
        {"no full stop", write("model", modeltext::kObj)},
        {"full stop only in a folder", write("folder.obj/model", modeltext::kObj)},
        {"missing file", folder + "missing.fbx"},
        {"a folder", folder + "folder.obj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Load result = load(c.path);
        EXPECT_FALSE(result.meshes);
        // The lists must match exactly, which leaves no room for the manager's own line: it has to
        // exist before these loads start.
        EXPECT_EQ(result.lines, (Lines{"FBX:  Loading " + c.path + "...", "MorvexCore:  Error loading " + c.path}));
    }
    // A null path ends before the "Loading" line, unlike the refused paths above.
    LogCapture log;
    EXPECT_EQ(loadFBXFile(nullptr), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FbxLoaderTest, ContentThatIsNotItsFormatFailsAtImport) {
    // The extension is one that a reader serves, so this load gets past the point where the paths
    // above fail and stops at the import, with a different message.
    const std::string path = write("model.fbx", modeltext::kObj);
    const Load result = load(path);
    EXPECT_FALSE(result.meshes);
    ASSERT_EQ(result.lines.size(), 2u);
    EXPECT_EQ(result.lines[0], "FBX:  Loading " + path + "...");
    // A result of 0 from rfind with position 0 means that the line starts with this text. The
    // reason after it is not fixed, only required to be there.
    EXPECT_EQ(result.lines[1].rfind("Error Importing Scene: ", 0), 0u) << result.lines[1];
    EXPECT_GT(result.lines[1].size(), std::string("Error Importing Scene: ").size());
}

TEST_F(FbxLoaderTest, LogOfAWholeLoad) {
    const std::string path = write("model.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    const Load result = load(path);
    ASSERT_TRUE(result.meshes);
    const Lines& lines = result.lines;
    // The checks below index and slice the first five lines, so a short log has to stop the test
    // here.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{"FBX:  Loading " + path + "...", "Verbose Node Dump of FBX File",
                     "   * Scene Character Pose Count: 0", "   * Scene Pose Count: 0"}));
    EXPECT_EQ(lines[4].rfind("0: Inspecting Node ", 0), 0u) << lines[4];
    const auto meshesLine = std::find(lines.begin(), lines.end(), "Loading FBX Meshes");
    ASSERT_NE(meshesLine, lines.end());
    ASSERT_NE(meshesLine + 1, lines.end());
    EXPECT_EQ(meshesLine[1], "   * found a mesh!");
    EXPECT_EQ(meshesLine[2].rfind("   * -- Pre-Triangluation specs for mesh ", 0), 0u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   * found a mesh!"), 1);
    EXPECT_EQ(lines.back(), "Freeing triangulated mesh");  // the quad needed triangles
}

// The distinct positions that the triangles use, in order.
std::vector<std::array<float, 3>> usedPositions(const Morvex3DObject& mesh) {
    // Goes through the face indices and not the vertex pool, so vertices that no triangle uses are
    // left out and a position stored several times counts once. Readers may therefore differ in
    // how they share vertices and still compare equal.
    std::vector<std::array<float, 3>> out;
    // Widening before the multiplication keeps three times the face count from wrapping in 32
    // bits.
    for (std::size_t i = 0; i < 3 * std::size_t{mesh.faceCount()}; ++i) {
        const Morvex3DVector3& p = mesh.vertices()[mesh.faces()[i]];
        out.push_back({p.x, p.y, p.z});
    }
    std::sort(out.begin(), out.end());
    // unique drops only neighbouring duplicates, so it depends on the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string withReplaced(std::string text, const std::string& what, const std::string& with) {
    // Replaces the first match only. A missing match is reported as a failure, since the unchanged
    // text would otherwise just repeat the plain COLLADA case under another label.
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// Every format gives the points as its file writes them: no reader's turn
// to another up axis and no unit scale, whatever the file declares.
TEST_F(FbxLoaderTest, EachTextFormatLoadsItsQuadAndTriangleAsWritten) {
    const std::string dae = modeltext::kCollada;
    const char* const kUnit = "<unit meter=\"1\" name=\"meter\"/>";
    const struct {
        const char* what;
        std::string path;
        std::array<float, 3> moved;  // by the nodes above the mesh
    } cases[] = {
        {"OBJ", write("model.obj", modeltext::kObj), {0, 0, 0}},
        // The node moved by (1, 2, 3) below a parent moved by (10, 0, 0).
        {"FBX in capitals", write("model.FBX", modeltext::kAsciiFbx), {11, 2, 3}},
        {"DXF, Z up", write("model.dxf", modeltext::kDxf), {0, 0, 0}},
        {"COLLADA", write("model.dae", dae), {11, 2, 3}},
        {"COLLADA, Z up", write("up.dae", withReplaced(dae, "Y_UP", "Z_UP")), {11, 2, 3}},
        {"COLLADA in centimetres",
         write("cm.dae", withReplaced(dae, kUnit, "<unit meter=\"0.01\" name=\"centimeter\"/>")), {11, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Load result = load(c.path);
        const Morvex3DObject* only = soundOnlyMesh(result);
        ASSERT_TRUE(only);
        EXPECT_EQ(only->faceCount(), 3u);
        // The unit square gives 1 and the triangle 0.5. Two faces for the quad and one for the
        // triangle make up the three above.
        EXPECT_NEAR(triangleArea(*only), 1.5, 1e-6);
        std::vector<std::array<float, 3>> expected;
        // The pairs are listed by x and then y, the order in which usedPositions sorts, and adding
        // the same shift to each keeps that order. With a shift of (11, 2, 3), the point (2, 0)
        // becomes (13, 2, 3).
        for (const auto& [x, y] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}})
            expected.push_back({x + c.moved[0], y + c.moved[1], c.moved[2]});
        EXPECT_EQ(usedPositions(*only), expected);
        // No node is turned, so every node's line is the unrotated one.
        for (const std::string& line : result.lines) {
            if (line.find("Rot Vec") != std::string::npos) {
                EXPECT_EQ(line, "   * Rot Vec : 0.000000 0.000000 0.000000 0.000000");
            }
        }
    }
}

TEST_F(FbxLoaderTest, ConcavePolygonWithAHoleKeepsItsArea) {
    // A 4 x 4 square with a 2 x 2 hole, joined by a bridge from (0, 0) to (1, 1).
    const std::string path = write("ring.obj",
                                   "v 0 0 0\nv 4 0 0\nv 4 4 0\nv 0 4 0\nv 1 1 0\nv 1 3 0\nv 3 3 0\nv 3 1 0\n"
                                   "f 1 2 3 4 1 5 6 7 8 5\n");
    const Morvex3DObject* mesh = soundOnlyMesh(load(path));
    ASSERT_TRUE(mesh);
    // The outline visits ten corners, with 1 and 5 named twice for the bridge, and a polygon of n
    // corners splits into n - 2 triangles.
    EXPECT_EQ(mesh->faceCount(), 8u);
    // The square's 16 less the hole's 4. The face count alone would not show a bad split: a plain
    // fan from the first corner also makes eight triangles, but their areas add up to 24.
    EXPECT_NEAR(triangleArea(*mesh), 12.0, 1e-9);
}

TEST_F(FbxLoaderTest, SceneWithoutMeshesGivesAnEmptyArray) {
    const std::string path = write("camera.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_cameras><camera id="cam" name="cam"><optics><technique_common><perspective>
    <yfov>45</yfov><aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100</zfar>
  </perspective></technique_common></optics></camera></library_cameras>
  <library_visual_scenes><visual_scene id="scene">
    <node id="cam" name="cam"><instance_camera url="#cam"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)");
    const Load result = load(path);
    // An empty array means that the load worked and found nothing, whereas a failed load gives
    // null.
    ASSERT_TRUE(result.meshes);
    EXPECT_EQ(result.meshes->count(), 0u);
    EXPECT_EQ(result.lines.back(), "Loading FBX Meshes");
    EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), "       * camera"), 1);  // at depth 1
}

// --- the search -------------------------------------------------------------------

TEST_F(FbxLoaderTest, SearchGoesPostOrder) {
    // root: A (with child B) and C, one mesh each.
    FbxOwned<KFbxNode> root(KFbxNode::Create(manager, "root"));
    KFbxNode* a = nodeWith(*root, "A", {triangles(3)});
    nodeWith(*a, "B", {triangles(3)});
    nodeWith(*root, "C", {triangles(3)});
    auto meshes = morvex::make<MorvexMeshArray>();
    const Lines lines = search(*root, *meshes);
    // A node's children come before its own meshes, and siblings keep their order. Visiting
    // parents first would give A, B, C.
    EXPECT_EQ(namesOf(*meshes), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   * found a mesh!"), 3);
    for (const Morvex3DObject* mesh : *meshes) {
        expectSound(*mesh);
        EXPECT_EQ(mesh->retainCount(), 1u);  // the array holds the only reference
    }
}

TEST_F(FbxLoaderTest, SearchTakesEveryMeshAttributeAndNothingElse) {
    FbxOwned<KFbxNode> root(KFbxNode::Create(manager, "root"));
    // The point counts 4, 5 and 6 identify the attributes, so the checks below show both which
    // were taken and in what order.
    nodeWith(*root, "two", {triangles(4), triangles(5)});
    // The mesh is the second attribute here, so a search that looked only at a node's first one
    // would miss it.
    nodeWith(*root, "bones", {KFbxSkeleton::Create(manager, "s"), triangles(6)});
    nodeWith(*root, "other", {KFbxCamera::Create(manager, "c"), KFbxNodeAttribute::Create(manager, "n", 1)});
    auto meshes = morvex::make<MorvexMeshArray>();
    const Lines lines = search(*root, *meshes);
    ASSERT_EQ(meshes->count(), 3u);
    EXPECT_EQ(meshes->objectAtIndex(0)->vertexCount(), 4u);
    EXPECT_EQ(meshes->objectAtIndex(1)->vertexCount(), 5u);
    EXPECT_EQ(meshes->objectAtIndex(2)->vertexCount(), 6u);
    // The names come from the nodes: every mesh attribute was built with the same name, "m", and
    // two meshes on one node share that node's name.
    EXPECT_EQ(namesOf(*meshes), (std::vector<std::string>{"two", "two", "bones"}));
    // Each conversion follows its own "found a mesh!" line.
    EXPECT_EQ(lines[0], "   * found a mesh!");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   * found a mesh!"), 3);
}

}  // namespace
