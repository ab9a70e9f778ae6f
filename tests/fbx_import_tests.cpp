// Reading files into the scene model: the reader registry, opening files,
// and how Assimp's scene becomes nodes, meshes, attributes and takes, on
// small files written here and on every model of assimp-testmodels.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <MorvexCore/importers/FBXLoader.h>
#include <MorvexCore/platform/Ref.h>
#include <MorvexCore/platform/fbx/FbxImport.h>

#include "testsupport/AssimpReference.h"
#include "testsupport/LogCapture.h"
#include "ManagerTest.h"
#include "testsupport/ModelCorpus.h"
#include "testsupport/ModelTexts.h"

using namespace morvex::fbx;

namespace {

// Imports model files into a KFbxScene and checks the nodes, meshes, layers, takes and error texts
// that come out. Small files are written under a temporary name, imported through the ImportTest
// helpers and removed again; their results are compared with literal values. The corpus tests
// instead read each file a second time with Assimp directly and walk both trees side by side. An
// import goes through three steps in a fixed order: choose the reader, open the file with
// Initialize, then Import into a scene that the test destroys itself.
std::string tempPath(const std::string& name) {
    // The test's name and the process id keep tests that run at the same time from writing to one
    // another's files. GoogleTest has a current test only while one runs, so this must not be
    // called from outside a test.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "morvexfbx_" + test->name() + "_" + std::to_string(::getpid()) + "_" + name;
}

TEST(FbxRegistryTest, ReaderByTheTextAfterTheLastFullStop) {
    const struct {
        const char* name;
        bool found;
        int format;
    } cases[] = {
        {"model.fbx", true, 0},      {"MODEL.FBX", true, 0},       {"a.dxf", true, 1},
        {"a.3ds", true, 2},          {"a.Obj", true, 3},           {"a.dae", true, 4},
        {"a.tar.obj", true, 3},      {"a.xyz", false, 7},          {"model", false, 7},
        {"dir.fbx/model", false, 7}, {"a.", false, 7},             {"a.fbx.", false, 7},
        {".dae", true, 4},           {"a.fbxx", false, 7},
    };
    const KFbxIOPluginRegistry* registry = KFbxIOPluginRegistryAccessor::Get();
    for (const auto& c : cases) {
        // Starts at a value that no reader in the table has. Where no reader fits, the table
        // expects 7 again, which shows that a failed lookup leaves the caller's number alone.
        int format = 7;
        EXPECT_EQ(registry->DetectFileFormat(c.name, format), c.found) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
    }
    int format = 7;
    EXPECT_FALSE(registry->DetectFileFormat(nullptr, format));
    // Containing both the format's name and its pattern is not enough for a match, as this text
    // gives -1; the next line shows that a difference in case does no harm.
    EXPECT_EQ(registry->FindReaderIDByDescription("FBX binary (*.fbx)"), -1);
    EXPECT_EQ(registry->FindReaderIDByDescription("fbx (*.FBX)"), 0);
    EXPECT_EQ(registry->FindReaderIDByDescription(nullptr), -1);
}

// Wraps one import in a single call for the tests below. The helpers hand over a scene whether or
// not the import succeeds, so the caller must destroy it in both cases.
class ImportTest : public ManagerTest {
protected:
    // Imports path with the reader its name chooses, or with format; the
    // error text, empty when the import succeeded, and the scene in scene
    // (the caller's). between runs after the file is opened.
    std::string import(const std::string& path, KFbxScene*& scene, const std::function<void()>& between = {},
                       int format = -1) {
        KFbxImporter* importer = KFbxImporter::Create(manager, "");
        // When no reader fits the name, format stays negative and is passed on as it is;
        // Initialize then refuses the file, as the case without a reader below checks.
        if (format < 0) KFbxIOPluginRegistryAccessor::Get()->DetectFileFormat(path.c_str(), format);
        importer->SetFileFormat(format);
        // The scene is created before the file is opened, so the caller has one to destroy even
        // when opening fails.
        scene = KFbxScene::Create(manager, "");
        std::string error;
        const bool opened = importer->Initialize(path.c_str());
        // This is the one point where the file is open but not yet read, which lets a test change
        // it in between. An empty function counts as false and is not called.
        if (opened && between) between();
        if (!opened)
            error = std::string("init: ") + importer->GetLastErrorString();
        else if (!importer->Import(*scene))
            error = importer->GetLastErrorString();
        // By now the message has been copied into error, so the returned string does not depend on
        // the importer.
        importer->Destroy();
        return error;
    }
    std::string importText(const char* name, const char* text, KFbxScene*& scene) {
        const std::string path = tempPath(name);
        EXPECT_TRUE(modeltext::writeText(path, text));
        const std::string error = import(path, scene);
        // The file is removed before the caller looks at the scene, so the scene must not need it
        // any more once the import is over.
        std::remove(path.c_str());
        return error;
    }
};

TEST_F(ImportTest, InitializeOpensOnlyRegularReadableFiles) {
    const std::string fifo = tempPath("pipe.obj");
    // Opening a FIFO for reading normally waits until someone opens it for writing. If Initialize
    // did so, the test would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = tempPath("folder.obj");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string file = tempPath("quad.obj");
    // The three cases on this path differ in the reader number alone: -1 and 5 must fail where 3
    // opens, so the refusals come from the number and not from the file.
    ASSERT_TRUE(modeltext::writeText(file, modeltext::kObj));
    const struct {
        const char* what;
        std::string path;
        int format;
        bool opens;
    } cases[] = {
        {"a FIFO without a writer, at once", fifo, 3, false},
        {"a folder", dir, 3, false},
        {"a device", "/dev/null", 3, false},
        {"a missing file", tempPath("missing.obj"), 3, false},
        {"no reader", file, -1, false},
        {"a reader number beyond the registry", file, 5, false},
        {"a regular file", file, 3, true},
    };
    for (const auto& c : cases) {
        KFbxImporter* importer = KFbxImporter::Create(manager, "");
        importer->SetFileFormat(c.format);
        EXPECT_EQ(importer->Initialize(c.path.c_str()), c.opens) << c.what;
        importer->Destroy();
    }
    KFbxImporter* importer = KFbxImporter::Create(manager, "");
    KFbxScene* scene = KFbxScene::Create(manager, "");
    // Import without a successful Initialize before it must return false and leave a text, not
    // crash.
    EXPECT_FALSE(importer->Import(*scene));  // never initialised
    EXPECT_STRNE(importer->GetLastErrorString(), "");
    importer->Destroy();
    scene->Destroy();
    std::remove(fifo.c_str());
    ::rmdir(dir.c_str());
    std::remove(file.c_str());
}

// The reader maps the file itself, at the size it had when opened: a file
// that grows meanwhile is read as it was; one cut short stops the reader
// (its read past the end is SIGBUS), and the next import works.
TEST_F(ImportTest, AFileChangedAfterOpeningIsReadAsItWasOrStopsTheReader) {
    const std::string path = tempPath("changing.obj");
    const struct {
        // The order matters: the unchanged file comes last, so that it is imported right after the
        // case in which the reader was stopped by a signal.
        const char* what;
        std::function<void()> change;
        std::string error;
    } cases[] = {
        {"grown", [&] { std::ofstream(path, std::ios::app) << "o more\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 6 7 8\n"; }, ""},
        {"emptied", [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, "the reader stopped on this file (signal 7)"},
        {"as it is", {}, ""},
    };
    const LogSilencer quiet;
    for (const auto& c : cases) {
        // Written afresh for each case, since the case before may have lengthened or emptied it.
        ASSERT_TRUE(modeltext::writeText(path, modeltext::kObj));
        KFbxScene* scene = nullptr;
        EXPECT_EQ(import(path, scene, c.change), c.error) << c.what;
        if (c.error.empty()) {
            // An OBJ gives one node per object, so the appended object would show up as a second
            // child if the reader had seen it.
            EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1) << c.what;
        }
        scene->Destroy();
    }
    std::remove(path.c_str());
}

// Where the file system maps no file (sysfs), the reader gets a sealed copy
// of it and reads it as any other text.
TEST_F(ImportTest, AFileThatCannotBeMappedIsReadFromACopy) {
    const char* const path = "/sys/kernel/mm/transparent_hugepage/enabled";
    // The file exists only on some Linux systems, so its absence skips the test and does not fail
    // it.
    if (::access(path, R_OK) != 0) GTEST_SKIP() << path << " cannot be read here";
    const int kObjReader = 3;
    KFbxScene* scene = nullptr;
    // The name has no extension, so the reader is given by number. The expected text has no init
    // prefix: the file was opened, its contents reached the OBJ reader, and that found no geometry
    // in them.
    EXPECT_EQ(import(path, scene, {}, kObjReader), "OBJ: no geometry in the file; it may not be an OBJ file");
    scene->Destroy();
}

TEST_F(ImportTest, CornersEqualInEverythingBecomeOneControlPoint) {
    LogCapture log;
    KFbxScene* scene = nullptr;
    ASSERT_EQ(importText("shape.obj", modeltext::kObj, scene), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"FBX:  Left out 1 points and 1 lines: they are not polygons"});
    // OBJ files come as a root with one node per object.
    KFbxNode* node = scene->GetRootNode()->GetChild(0);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetNodeAttributeCount(), 1);
    auto* mesh = static_cast<KFbxMesh*>(node->GetNodeAttributeByIndex(0));
    ASSERT_EQ(mesh->GetAttributeType(), KFbxNodeAttribute::eMESH);
    // The quad's corners 2 and 3 come again in the triangle.
    ASSERT_EQ(mesh->GetControlPointsCount(), 5);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
    // The seven corners share five points. The quad uses 0, 1, 2, 3; the triangle comes back to 1
    // and 2 and adds point 4 between them, so numbers are given in order of first use.
    EXPECT_EQ(std::vector<int>(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + 7),
              (std::vector<int>{0, 1, 2, 3, 1, 4, 2}));
    EXPECT_EQ(mesh->GetControlPoints()[4].mData[0], 2.0);

    KFbxLayer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetNormals(), nullptr);
    EXPECT_EQ(layer->GetNormals()->GetMappingMode(), KFbxLayerElement::eBY_CONTROL_POINT);
    // One normal for each control point, five and not seven, because corners are merged only when
    // their normals are equal too.
    EXPECT_EQ(layer->GetNormals()->GetDirectArray().size(), 5u);
    KFbxLayerElementUV* uv = layer->GetDiffuseUV();
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetMappingMode(), KFbxLayerElement::eBY_POLYGON_VERTEX);
    EXPECT_EQ(uv->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    // The second corner of the second polygon is corner 5 counted over the mesh, after the quad's
    // four. Its UV index is 4, the same number as its control point.
    EXPECT_EQ(mesh->GetTextureUVIndex(1, 1), 4);
    EXPECT_EQ(mesh->GetTextureUVCount(), 5);
    EXPECT_EQ(uv->GetDirectArray()[4].mData[0], 0.0);  // corner 5 has UV 1: (0, 0)
    scene->Destroy();
}

TEST_F(ImportTest, NodesAttributesAndTransformsOfEachFormat) {
    // Row-vector layout: the translation stands in row 3.
    const auto translation = [](KFbxNode* node) {
        // The local transform is read, so the child below must show its own 1, 2, 3 without the 10
        // of its parent added in.
        const KFbxXMatrix& m = node->GetLocalTransform();
        return std::vector<double>{m.Get(3, 0), m.Get(3, 1), m.Get(3, 2)};
    };
    KFbxScene* scene = nullptr;
    ASSERT_EQ(importText("shape.dae", modeltext::kCollada, scene), "");
    KFbxNode* parent = scene->GetRootNode()->GetChild(0);
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(parent->GetName(), "parent");
    ASSERT_EQ(parent->GetChildCount(), 3);
    KFbxNode* child = parent->GetChild(0);
    EXPECT_EQ(translation(child), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(translation(parent), (std::vector<double>{10, 0, 0}));
    ASSERT_EQ(child->GetNodeAttributeCount(), 1);
    EXPECT_EQ(child->GetNodeAttributeByIndex(0)->GetAttributeType(), KFbxNodeAttribute::eMESH);
    ASSERT_EQ(parent->GetChild(1)->GetNodeAttributeCount(), 1);
    EXPECT_EQ(parent->GetChild(1)->GetNodeAttributeByIndex(0)->GetAttributeType(), KFbxNodeAttribute::eCAMERA);
    ASSERT_EQ(parent->GetChild(2)->GetNodeAttributeCount(), 1);
    EXPECT_EQ(parent->GetChild(2)->GetNodeAttributeByIndex(0)->GetAttributeType(), KFbxNodeAttribute::eLIGHT);
    EXPECT_EQ(scene->GetPoseCount(), 0);
    scene->Destroy();

    // The variable scene is used again for each format, so the scene before has to be destroyed
    // before the next import overwrites the pointer.
    ASSERT_EQ(importText("shape.fbx", modeltext::kAsciiFbx, scene), "");
    KFbxNode* root = scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "parent");
    EXPECT_EQ(translation(root->GetChild(0)->GetChild(0)), (std::vector<double>{1, 2, 3}));
    KFbxNode* empty = root->GetChild(1);
    EXPECT_STREQ(empty->GetName(), "empty");
    ASSERT_EQ(empty->GetNodeAttributeCount(), 1);
    EXPECT_EQ(empty->GetNodeAttributeByIndex(0)->GetAttributeType(), KFbxNodeAttribute::eNULL);
    scene->Destroy();

    ASSERT_EQ(importText("shape.dxf", modeltext::kDxf, scene), "");
    // The sum accepts either layout for the DXF: the root holds the mesh itself, or it has one
    // child that does. What may not happen is both or neither.
    EXPECT_EQ(scene->GetRootNode()->GetNodeAttributeCount() + scene->GetRootNode()->GetChildCount(), 1 + 0);
    scene->Destroy();
}

TEST_F(ImportTest, ContentOfAnotherKindFailsWithTheReadersText) {
    const struct {
        const char* what;
        const char* name;
        const char* text;
        const char* error;  // a part of the text
    } cases[] = {
        {"COLLADA named .obj (Assimp reads it as an OBJ without geometry)", "shape.obj", modeltext::kCollada,
         "OBJ: no geometry in the file"},
        {"OBJ named .fbx", "shape.fbx", modeltext::kObj, "FBX"},
        {"OBJ named .dae", "shape.dae", modeltext::kObj, "XML"},
        {"an empty file", "empty.dae", "", "The file is empty"},
    };
    for (const auto& c : cases) {
        KFbxScene* scene = nullptr;
        const std::string error = importText(c.name, c.text, scene);
        // The expected text is searched for as a part, since the full message holds the reader's
        // own wording. This also leaves open whether the file is refused when opened or when read.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        scene->Destroy();
    }
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    // Only the first place is replaced. If the sample no longer holds the text, the test fails
    // here; otherwise a case that expects a successful load would pass on an unchanged sample.
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// Texts on which Assimp 5.2 itself crashes or loops for ever fail with our
// text and are never handed to it; texts just beside them still load.
TEST_F(ImportTest, TextsThatAssimpMishandlesFailBeforeItReadsThem) {
    // The samples get a mtllib line here because the refusal needs both, a material library named
    // somewhere in the file and a material statement with no newmtl before it. The cases after
    // newmtl and without a library each lack one half and must load.
    const std::string obj = std::string(modeltext::kObj) + "mtllib shape.mtl\n";
    const std::string dae = modeltext::kCollada;
    const char* const kMaterial =
        "OBJ: a material statement comes before any newmtl in a file that names a material library";
    const char* const kIndices = "COLLADA: an index list <p> holds more than numbers";
    const char* const kFloats = "COLLADA: a float_array without a count of its values";
    const struct {
        const char* what;
        const char* name;
        // A std::string, not a C string, because one case has a NUL inside. That case also gives
        // its length, 8, explicitly: x, the NUL, the four letters of bump, a blank and x.
        std::string text;
        const char* error;  // null: loads
    } cases[] = {
        // Assimp reads the OBJ itself as the library it cannot find.
        {"anisotropy before any material", "a.obj", obj + "a 1\n", kMaterial},
        {"a texture map before any material", "map.obj", "map_Kd x.png\n" + obj, kMaterial},
        {"an indented texture map", "tab.obj", obj + "\tmap_Ns x.png\n", kMaterial},
        {"bump after a NUL that ends a line", "bump.obj", obj + std::string("x\0bump x", 8) + "\n", kMaterial},
        {"a texture map after newmtl", "newmtl.obj", obj + "newmtl m\nmap_Kd x.png\n", nullptr},
        {"a texture map without a library", "nolib.obj", std::string(modeltext::kObj) + "map_Kd x.png\n", nullptr},
        {"a letter in an index list", "letter.dae", replaced(dae, "1 4 0 0", "1 4x 0 0"), kIndices},
        {"a decimal point in an index list", "point.dae", replaced(dae, "1 4 0 0", "1 4.0 0 0"), kIndices},
        {"signed indices", "sign.dae", replaced(dae, "<p>0 0 0", "<p>+0 0 0"), nullptr},
        {"a float_array without count", "nocount.dae", replaced(dae, "count=\"3\"", "counts=\"3\""), kFloats},
        {"a float_array of count 0", "zero.dae", replaced(dae, "count=\"3\">0 0 1", "count=\"0\">"), kFloats},
    };
    for (const auto& c : cases) {
        KFbxScene* scene = nullptr;
        // Written and imported step by step instead of through importText, which takes a C string
        // and would lose the text after the NUL.
        const std::string path = tempPath(c.name);
        ASSERT_TRUE(modeltext::writeText(path, c.text));
        const std::string error = import(path, scene);
        std::remove(path.c_str());
        // The comparison is exact, so a refusal at opening, with its init prefix, would not pass:
        // the check on the contents belongs to Import.
        EXPECT_EQ(error, c.error ? c.error : "") << c.what;
        scene->Destroy();
    }
}

// A triangle whose corners repeat is left out before control points are
// numbered: were its corners control points, the conversion (which reads
// normals by position among the corners that remain) would give the last
// control point the normal before it.
TEST(FbxWholePathTest, TrianglesWithARepeatedCornerLeaveEveryNormalInPlace) {
    const std::string path = tempPath("degenerate.obj");
    // The first face names corner 1//1 twice and goes. The six corners of the other two faces all
    // differ in position or normal, for instance 2//2 and 2//3, so each needs a control point of
    // its own.
    ASSERT_TRUE(modeltext::writeText(path,
                                     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\n"
                                     "vn 1 0 0\nvn 0 1 0\nvn 0 0 1\n"
                                     "f 1//1 1//1 2//1\nf 1//1 2//2 3//3\nf 2//3 3//1 4//2\n"));
    LogSilencer quiet;
    const auto meshes = morvex::adopt(loadFBXFile(path.c_str()));
    std::remove(path.c_str());
    ASSERT_NE(meshes.get(), nullptr);
    ASSERT_EQ(meshes->count(), 1u);
    const Morvex3DObject& mesh = *meshes->objectAtIndex(0);
    ASSERT_EQ(mesh.faceCount(), 2u);
    // The normals of the two remaining faces, corner by corner: vn 1, 2, 3 and then 3, 1, 2. A
    // shift by one place would show from the first corner after it.
    const float wanted[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int j = 0; j < 6; ++j) {
        const Morvex3DVector3& n = mesh.normalVertices()[mesh.normals()[j]];
        EXPECT_EQ(n.x, wanted[j][0]) << j;
        EXPECT_EQ(n.y, wanted[j][1]) << j;
        EXPECT_EQ(n.z, wanted[j][2]) << j;
    }
}

// --- the corpus: the scene model holds exactly what Assimp read -------------------

bool sameBits(double ours, float theirs) { return ours == static_cast<double>(theirs); }

// Compares one mesh of the model with Assimp's: polygons in order, each
// corner's position, normal and UV bit for bit, and control points that are
// exactly the distinct corners.
void expectSameMesh(KFbxMesh& mesh, const aiMesh& source, const std::string& where) {
    SCOPED_TRACE(where);
    std::vector<int> polygonOfFace;
    // Counts the polygons of the model on its own, apart from f: faces with fewer than three
    // corners and triangles with a repeated corner have no polygon, so the two numbers drift
    // apart.
    int polygon = 0;
    const KFbxLayer* layer = mesh.GetLayer(0);
    const KFbxLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    const KFbxLayerElementUV* uv = layer ? layer->GetDiffuseUV() : nullptr;
    if (mesh.GetPolygonCount() > 0) {  // points and lines alone leave no layer
        ASSERT_EQ(normals != nullptr, source.mNormals != nullptr);
        ASSERT_EQ(uv != nullptr, source.mTextureCoords[0] != nullptr);
    }
    std::unordered_map<int, unsigned> firstVertexOfPoint;
    // Triangles two of whose corners are equal in everything are left out.
    const auto same = [&source](unsigned a, unsigned b) {
        // Compares raw bytes, so 0 and -0 count as different. A stream that the mesh lacks counts
        // as equal, which leaves the decision to the others. The sizes are three floats for
        // positions and normals, and two for UVs, whose third component is not looked at.
        const auto equal = [](const aiVector3D* stream, unsigned a, unsigned b, std::size_t size) {
            return !stream || std::memcmp(&stream[a], &stream[b], size) == 0;
        };
        return equal(source.mVertices, a, b, 12) && equal(source.mNormals, a, b, 12) &&
               equal(source.mTextureCoords[0], a, b, 8);
    };
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices < 3) continue;
        const unsigned* i = face.mIndices;
        // Only triangles are left out for a repeated corner; a polygon of four or more corners
        // must come through with its full size.
        if (face.mNumIndices == 3 && (same(i[0], i[1]) || same(i[1], i[2]) || same(i[0], i[2]))) continue;
        // An assertion that stops the function, because the calls below would otherwise read past
        // the last polygon.
        ASSERT_LT(polygon, mesh.GetPolygonCount());
        ASSERT_EQ(mesh.GetPolygonSize(polygon), static_cast<int>(face.mNumIndices));
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            const unsigned v = face.mIndices[k];
            const int point = mesh.GetPolygonVertex(polygon, static_cast<int>(k));
            ASSERT_GE(point, 0);
            ASSERT_LT(point, mesh.GetControlPointsCount());
            const KFbxVector4& p = mesh.GetControlPoints()[point];
            // Every float has an exact double, so the values can be compared without a tolerance.
            EXPECT_TRUE(sameBits(p.mData[0], source.mVertices[v].x) && sameBits(p.mData[1], source.mVertices[v].y) &&
                        sameBits(p.mData[2], source.mVertices[v].z));
            if (normals) {
                // Normals are looked up by control point, while the UVs below go through the index
                // of the polygon corner. Both must arrive at the same point number.
                const KFbxVector4& n = normals->GetDirectArray().at(point);
                EXPECT_TRUE(sameBits(n.mData[0], source.mNormals[v].x) && sameBits(n.mData[1], source.mNormals[v].y) &&
                            sameBits(n.mData[2], source.mNormals[v].z));
            }
            if (uv) {
                const int index = mesh.GetTextureUVIndex(polygon, static_cast<int>(k));
                ASSERT_EQ(index, point);
                const KFbxVector2& t = uv->GetDirectArray().at(index);
                EXPECT_TRUE(sameBits(t.mData[0], source.mTextureCoords[0][v].x) &&
                            sameBits(t.mData[1], source.mTextureCoords[0][v].y));
            }
            // Two Assimp vertices on one control point are equal bit for bit.
            const auto [first, added] = firstVertexOfPoint.emplace(point, v);
            // The insertion fails when an earlier corner already used this point. The map then
            // still holds the vertex that came first, and the position is compared with that one.
            if (!added) {
                const unsigned w = first->second;
                EXPECT_EQ(std::memcmp(&source.mVertices[v], &source.mVertices[w], sizeof(aiVector3D)), 0);
            }
        }
        ++polygon;
    }
    // The loop checks that each kept face has a polygon; this checks that the model has none
    // beyond them.
    EXPECT_EQ(polygon, mesh.GetPolygonCount());
    // Every control point is some corner.
    EXPECT_EQ(firstVertexOfPoint.size(), static_cast<std::size_t>(mesh.GetControlPointsCount()));
}

// Combines the import helpers with a path as the parameter, which TEST_P needs from its fixture.
class CorpusSceneTest : public ImportTest, public testing::WithParamInterface<std::string> {};

TEST_P(CorpusSceneTest, ModelHoldsWhatAssimpRead) {
    const std::string path = GetParam();
    LogSilencer quiet;
    const AssimpImport reference = assimpImport(path);
    KFbxScene* scene = nullptr;
    const std::string error = import(path, scene);
    // An OBJ without meshes is a scene to Assimp but a failure to the importer, which reports that
    // there is no geometry, so it counts as not read here.
    const bool assimpRead = reference.scene && !(path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".obj") == 0 &&
                                                 reference.scene->mNumMeshes == 0);
    ASSERT_EQ(error.empty(), assimpRead) << error;
    if (!assimpRead) {
        scene->Destroy();
        return;
    }
    const aiScene& ai = *reference.scene;
    // For a scene that Assimp marks as incomplete, the nodes are expected to carry no meshes, and
    // the bones of those meshes give no skeletons either.
    const bool incomplete = (ai.mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0;

    // The trees side by side, pre-order.
    std::unordered_map<std::string, KFbxNode*> firstOfName;
    // An explicit stack of node pairs. A pair is pushed only after both nodes are known to have
    // the same number of children, so each child has its partner.
    std::vector<std::pair<const aiNode*, KFbxNode*>> pending{{ai.mRootNode, scene->GetRootNode()}};
    int attributes = 0;
    while (!pending.empty()) {
        const auto [source, node] = pending.back();
        pending.pop_back();
        const std::string name(source->mName.C_Str());
        ASSERT_STREQ(node->GetName(), name.c_str());
        // Does nothing when the name is already there. As nodes are visited in pre-order, the map
        // keeps the first node of each name, the one that cameras, lights, bones and channels are
        // checked against further down.
        firstOfName.emplace(name, node);
        // The root stands for the file: Assimp's transform on it is left out.
        const aiMatrix4x4 local = source == ai.mRootNode ? aiMatrix4x4() : source->mTransformation;
        // The indices are swapped because Assimp's matrices are for column vectors and the model's
        // for row vectors: Get(3, 0), the x translation, must equal local[0][3].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(node->GetLocalTransform().Get(r, c), local[c][r]);
        ASSERT_EQ(node->GetChildCount(), static_cast<int>(source->mNumChildren));
        const unsigned meshes = incomplete ? 0 : source->mNumMeshes;
        ASSERT_GE(node->GetNodeAttributeCount(), static_cast<int>(meshes));
        // The meshes stand first among a node's attributes, in Assimp's order. Other kinds follow
        // from index meshes on, where the next loop counts them.
        for (unsigned i = 0; i < meshes; ++i) {
            auto* mesh = static_cast<KFbxMesh*>(node->GetNodeAttributeByIndex(static_cast<int>(i)));
            ASSERT_EQ(mesh->GetAttributeType(), KFbxNodeAttribute::eMESH);
            // A node holds indices into the scene's mesh list, so several nodes may refer to one
            // mesh; it is then compared again at each of them.
            const aiMesh& sourceMesh = *ai.mMeshes[source->mMeshes[i]];
            expectSameMesh(*mesh, sourceMesh, name + " mesh " + std::to_string(i));
            EXPECT_EQ(mesh->GetShapeCount(), static_cast<int>(sourceMesh.mNumAnimMeshes));
            // One skin deformer stands for the whole mesh, however many bones it has.
            ASSERT_EQ(mesh->GetDeformerCount(), sourceMesh.mNumBones ? 1 : 0);
            if (sourceMesh.mNumBones) {
                EXPECT_EQ(mesh->GetDeformer(0)->GetDeformerType(), KFbxDeformer::eSKIN);
            }
        }
        for (int i = static_cast<int>(meshes); i < node->GetNodeAttributeCount(); ++i) {
            EXPECT_NE(node->GetNodeAttributeByIndex(i)->GetAttributeType(), KFbxNodeAttribute::eMESH);
            ++attributes;
        }
        // Pushed from last to first, so that the first child is on top of the stack and is visited
        // next.
        for (unsigned c = source->mNumChildren; c > 0; --c)
            pending.push_back({source->mChildren[c - 1], node->GetChild(static_cast<int>(c - 1))});
    }

    // Cameras, lights and bones on the first node of their name; a take
    // for each animation that moves a node.
    std::unordered_map<KFbxNode*, int> skeletons;
    int expected = 0;
    // The count is 1 or 0, so a camera whose name fits no node adds nothing, and two cameras of
    // one name add two.
    for (unsigned i = 0; i < ai.mNumCameras; ++i) expected += firstOfName.count(ai.mCameras[i]->mName.C_Str());
    for (unsigned i = 0; i < ai.mNumLights; ++i) expected += firstOfName.count(ai.mLights[i]->mName.C_Str());
    // Bones are gathered by node, not added up: a node that is named by bones of several meshes
    // gets one skeleton attribute.
    for (unsigned m = 0; !incomplete && m < ai.mNumMeshes; ++m)
        for (unsigned b = 0; b < ai.mMeshes[m]->mNumBones; ++b)
            if (auto found = firstOfName.find(ai.mMeshes[m]->mBones[b]->mName.C_Str()); found != firstOfName.end())
                skeletons[found->second] = 1;
    expected += static_cast<int>(skeletons.size());
    std::unordered_map<KFbxNode*, int> takes;
    for (unsigned a = 0; a < ai.mNumAnimations; ++a) {
        std::unordered_map<KFbxNode*, int> moved;
        for (unsigned c = 0; c < ai.mAnimations[a]->mNumChannels; ++c) {
            const aiNodeAnim& channel = *ai.mAnimations[a]->mChannels[c];
            auto found = firstOfName.find(channel.mNodeName.C_Str());
            if (found == firstOfName.end()) continue;
            // Several channels of one animation may name the same node. The take number goes up
            // for the first of them alone, because moved starts empty for each animation.
            if (moved.emplace(found->second, 1).second) ++takes[found->second];
            // Take 0 is the default one, so the count after the increase is the index of the new
            // take. A node moved by the first and third animations has them as takes 1 and 2.
            KFbxTakeNode* take = found->second->GetTakeNode(takes[found->second]);
            ASSERT_NE(take, nullptr);
            EXPECT_STREQ(take->GetName(), ai.mAnimations[a]->mName.C_Str());
        }
    }
    // The default take is the extra one: two animations on a node make a count of 3.
    for (const auto& [node, count] : takes) EXPECT_EQ(node->GetTakeNodeCount(), 1 + count) << node->GetName();
    // The rest are nulls (FBX's IsNull nodes).
    EXPECT_GE(attributes, expected);
    scene->Destroy();
}

// Each model file becomes a test of its own, named after the file, so one that fails does not keep
// the others from running.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSceneTest, testing::ValuesIn(corpusFiles({"fbx", "obj", "dae", "dxf"})),
                         [](const auto& info) { return corpusCaseName(info.param); });

}  // namespace
