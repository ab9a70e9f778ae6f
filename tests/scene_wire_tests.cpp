// The wire form of a scene: what the parent rebuilds from it is the scene the
// reader wrote, for hand-built scenes and every corpus file as Assimp reads
// it in process (every readable fact, the dump's lines and the converted
// meshes bit for bit), and malformed replies fail cleanly.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "CaseName.h"
#include "FbxTestCase.h"
#include "reader/AssimpSceneReader.h"
#include "reader/SceneWire.h"
#include "testsupport/ModelCorpus.h"

using namespace morvex::fbx;

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes written with the counting's kept choices, checked against those
// written making every choice again.
Bytes wireOf(const KFbxScene& scene) {
    // The size is counted first because writeScene is given a bare pointer and no length: the
    // buffer has to hold exactly what wireSize counted. The counting pass also fills in choices,
    // so both calls must see the same unchanged scene.
    WireChoices choices;
    Bytes bytes(wireSize(scene, &choices));
    writeScene(scene, bytes.data(), &choices);
    Bytes again(wireSize(scene));
    writeScene(scene, again.data());
    EXPECT_EQ(bytes, again);
    return bytes;
}

// Sixteen hex digits of the value's bits, so that comparing text compares bits: 1.0 becomes
// 3ff0000000000000, -0.0 differs from 0.0, and a NaN equals another NaN with the same payload,
// which == on doubles would deny. The digits and their terminator take 17 of the 20 characters.
std::string bitsOf(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(u));
    return text;
}

// The number of items leads, then come all components of mData, the fourth of a KFbxVector4
// included, so a stray w shows up as a difference too.
template <class T>
std::string realsOf(const std::vector<T>& items) {
    std::string out = std::to_string(items.size()) + ":";
    for (const T& item : items)
        for (const double v : item.mData) out += " " + bitsOf(v);
    return out;
}

// With a count of 0 the pointer is not read, so an empty array may pass null here.
std::string intsOf(const int* values, std::size_t count) {
    std::string out = std::to_string(count) + ":";
    for (std::size_t i = 0; i < count; ++i) out += " " + std::to_string(values[i]);
    return out;
}

// Pre-order with a stack of our own: the scenes include deep chains.
template <class T, class Count, class Child, class Visit>
void walk(T& top, Count count, Child child, Visit visit) {
    // Each entry holds an item and the index of its next child. An item is visited when it is
    // pushed and popped once its index reaches its child count, which gives parents before
    // children and siblings in order.
    std::vector<std::pair<T*, int>> stack{{&top, 0}};
    visit(top, 0);
    while (!stack.empty()) {
        auto& frame = stack.back();
        if (frame.second >= count(*frame.first)) {
            stack.pop_back();
            continue;
        }
        // The child is fetched and the index advanced before push_back, which may move the stack's
        // storage and leave frame dangling. Nothing may use frame after the push.
        T* next = child(*frame.first, frame.second++);
        // The stack still lacks the child here, so its size is the child's depth: with the top
        // alone on it, a child is visited at depth 1.
        visit(*next, static_cast<int>(stack.size()));
        stack.push_back({next, 0});
    }
}

// Turns a mesh into text lines, with reals as bits. Sizes and corners are listed apart, since the
// same corner list can be cut into polygons in several ways: six corners are two triangles or one
// hexagon.
void describeMesh(KFbxMesh& mesh, Lines& out) {
    const KFbxVector4* points = mesh.GetControlPoints();
    out.push_back("points " + realsOf(std::vector<KFbxVector4>(points, points + mesh.GetControlPointsCount())));
    std::string sizes = "sizes";
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) sizes += " " + std::to_string(mesh.GetPolygonSize(p));
    out.push_back(sizes);
    out.push_back("corners " + intsOf(mesh.GetPolygonVertices(), static_cast<std::size_t>(mesh.GetPolygonVertexCount())));
    // The layer number is written even for a layer with neither normals nor UVs, so losing an
    // empty layer changes the lines.
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KFbxLayer* layer = mesh.GetLayer(l);
        out.push_back("layer " + std::to_string(l));
        if (const KFbxLayerElementNormal* normals = layer->GetNormals())
            out.push_back("normals " + std::to_string(normals->GetMappingMode()) + " " +
                          std::to_string(normals->GetReferenceMode()) + " " + realsOf(normals->GetDirectArray()));
        // Direct and index arrays are both written whatever the reference mode says, so an index
        // array that the mode gives no use for still has to survive the trip.
        if (const KFbxLayerElementUV* uvs = layer->GetDiffuseUV())
            out.push_back("uvs " + std::to_string(uvs->GetMappingMode()) + " " + std::to_string(uvs->GetReferenceMode()) +
                          " " + realsOf(uvs->GetDirectArray()) + " index " +
                          intsOf(uvs->GetIndexArray().data(), uvs->GetIndexArray().size()));
    }
    out.push_back("shapes " + std::to_string(mesh.GetShapeCount()));
    for (int d = 0; d < mesh.GetDeformerCount(); ++d)
        out.push_back("deformer " + std::to_string(mesh.GetDeformer(d)->GetDeformerType()) + " [" +
                      mesh.GetDeformer(d)->GetName() + "]");
}

// The type number and the class are told separately: the number is printed as stored, while the
// casts decide which further facts can be read. A rebuilt attribute with the right number but the
// wrong class therefore lacks its detail lines and the comparison fails.
void describeAttribute(KFbxNodeAttribute& attribute, Lines& out) {
    out.push_back("attribute " + std::to_string(attribute.GetAttributeType()) + " [" + attribute.GetName() + "]");
    if (auto* skeleton = dynamic_cast<KFbxSkeleton*>(&attribute))
        out.push_back("skeleton " + std::to_string(skeleton->GetSkeletonType()) + " " +
                      bitsOf(skeleton->GetLimbLength()) + " " + bitsOf(skeleton->GetLimbNodeSize()));
    if (auto* camera = dynamic_cast<KFbxCamera*>(&attribute))
        out.push_back("camera " + realsOf(std::vector<KFbxVector4>{camera->GetUpVector()}) + " " +
                      bitsOf(camera->GetRoll()) + " " + bitsOf(camera->GetTurnTable()));
    if (auto* mesh = dynamic_cast<KFbxMesh*>(&attribute)) describeMesh(*mesh, out);
}

// Every fact of the scene that the scene layer lets anyone read.
Lines describe(KFbxScene& scene) {
    // The pose counts come first, then one pass over the node tree in pre-order. Depth and child
    // count on each node line fix the shape of the tree, so two scenes give equal lines only if
    // their nodes nest alike.
    Lines out{"poses " + std::to_string(scene.GetCharacterPoseCount()) + " " + std::to_string(scene.GetPoseCount())};
    walk(
        *scene.GetRootNode(), [](KFbxNode& n) { return n.GetChildCount(); },
        [](KFbxNode& n, int i) { return n.GetChild(i); },
        [&](KFbxNode& node, int depth) {
            out.push_back("node " + std::to_string(depth) + " [" + node.GetName() + "] children " +
                          std::to_string(node.GetChildCount()));
            // T and R are asked for beside the matrix because a node answers for them separately:
            // a copy with the right matrix could still report other defaults. Their first three
            // components are compared.
            KFbxVector4 t, r;
            node.GetDefaultT(t);
            node.GetDefaultR(r);
            std::string transform = "transform";
            for (const double v : node.GetLocalTransform().mData) transform += " " + bitsOf(v);
            for (int i = 0; i < 3; ++i) transform += " " + bitsOf(t.mData[i]) + " " + bitsOf(r.mData[i]);
            out.push_back(transform);
            for (int a = 0; a < node.GetNodeAttributeCount(); ++a) describeAttribute(*node.GetNodeAttributeByIndex(a), out);
            // Take 0 is the default take that a node has without creating one, so it is listed
            // along with the named takes.
            for (int k = 0; k < node.GetTakeNodeCount(); ++k) {
                out.push_back(std::string("take [") + node.GetTakeNodeName(k) + "]");
                // Curves form a tree of their own under each take and are walked the same way, as
                // they too can be nested deeply.
                walk(
                    *node.GetTakeNode(k)->GetKFCurveNode(), [](KFCurveNode& c) { return c.GetCount(); },
                    [](KFCurveNode& c, int i) { return c.Get(i); },
                    [&](KFCurveNode& curve, int level) {
                        out.push_back("curve " + std::to_string(level) + " " + std::to_string(curve.GetCount()) + " " +
                                      std::to_string(curve.KeyGetCount()));
                    });
            }
        });
    return out;
}

// The log lines with the objects' addresses taken out.
Lines withoutIdentities(Lines lines) {
    // The two scenes live at different addresses, so lines that print them would differ although
    // the scenes agree. The run of hex digits after each marker becomes a single #: "Inspecting
    // Node 7f3a10" turns into "Inspecting Node #".
    for (std::string& line : lines) {
        for (const char* before : {"Inspecting Node ", "specs for mesh "}) {
            const std::size_t at = line.find(before);
            if (at == std::string::npos) continue;
            // The search gives the start of the marker; the digits begin after its whole length.
            const std::size_t from = at + std::strlen(before);
            std::size_t to = from;
            while (to < line.size() && std::isxdigit(static_cast<unsigned char>(line[to]))) ++to;
            line.replace(from, to - from, "#");
        }
    }
    return lines;
}

// The capture must exist before dumpNodes runs, as the dump has no result other than the lines it
// logs.
Lines dumpOf(KFbxScene& scene) {
    LogCapture log;
    dumpNodes(scene.GetRootNode(), 0);
    return withoutIdentities(log.lines());
}

// What a search yields: the converted meshes, kept alive by the reference, and the lines it logged
// on the way.
struct Search {
    morvex::Ref<MorvexMeshArray> meshes;
    Lines lines;
};

// The search changes meshes (it removes bad polygons): it goes last.
Search searchOf(KFbxScene& scene) {
    LogCapture log;
    Search search{morvex::make<MorvexMeshArray>(), {}};
    searchForMeshes(scene.GetRootNode(), search.meshes.get(), 0);
    search.lines = withoutIdentities(log.lines());
    return search;
}

// Compares bytes, so signs of zero and NaN payloads count. Two empty arrays are equal even when
// either pointer is null; with items to compare, a null on either side is a mismatch and memcmp is
// not reached.
template <class T>
bool sameMemory(const T* a, const T* b, std::size_t count) {
    return count == 0 || (a && b && std::memcmp(a, b, count * sizeof(T)) == 0);
}

// The counts are asserted before any array is looked at, because the count of the first mesh is
// then used to read both. A failed assertion leaves this helper alone; the calling test goes on.
void expectSameMeshes(const MorvexMeshArray& got, const MorvexMeshArray& want) {
    ASSERT_EQ(got.count(), want.count());
    for (std::size_t i = 0; i < got.count(); ++i) {
        const Morvex3DObject& a = *got[i];
        const Morvex3DObject& b = *want[i];
        SCOPED_TRACE("mesh " + std::to_string(i));
        EXPECT_EQ(a.getName(), b.getName());
        ASSERT_EQ(a.vertexCount(), b.vertexCount());
        ASSERT_EQ(a.normalVertexCount(), b.normalVertexCount());
        ASSERT_EQ(a.textureVertexCount(), b.textureVertexCount());
        ASSERT_EQ(a.faceCount(), b.faceCount());
        // The face, normal and texture index arrays hold three entries for each face, so 2 faces
        // mean 6 entries in each. Widening to size_t first keeps the product from wrapping in a
        // narrower type.
        const std::size_t corners = 3 * std::size_t{a.faceCount()};
        EXPECT_TRUE(sameMemory(a.vertices(), b.vertices(), a.vertexCount()));
        EXPECT_TRUE(sameMemory(a.normalVertices(), b.normalVertices(), a.normalVertexCount()));
        EXPECT_TRUE(sameMemory(a.textureVertices(), b.textureVertices(), a.textureVertexCount()));
        EXPECT_TRUE(sameMemory(a.faces(), b.faces(), corners));
        EXPECT_TRUE(sameMemory(a.normals(), b.normals(), corners));
        EXPECT_TRUE(sameMemory(a.textures(), b.textures(), corners));
        EXPECT_TRUE(sameMemory(a.getMinBound(), b.getMinBound(), 1));
        EXPECT_TRUE(sameMemory(a.getMaxBound(), b.getMaxBound(), 1));
    }
}

// Shared by the tests below: scenes come from the base fixture's manager, and expectRoundTrip runs
// a scene through writing, reading and all the comparisons.
class SceneWireTest : public FbxTest {
protected:
    // readScene fills only a scene that holds nothing yet, so each rebuild starts from a new one.
    FbxOwned<KFbxScene> freshScene() { return FbxOwned<KFbxScene>(KFbxScene::Create(manager, "")); }

    // Writes scene, rebuilds it, and checks that the two are one scene to
    // every reader: facts, dump, wire form again, meshes.
    void expectRoundTrip(KFbxScene& scene) {
        const Bytes bytes = wireOf(scene);
        auto copy = freshScene();
        std::string error;
        ASSERT_TRUE(readScene(bytes.data(), bytes.size(), *copy, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(describe(*copy), describe(scene));
        EXPECT_EQ(dumpOf(*copy), dumpOf(scene));
        // Writing the copy again must give the same bytes, which also catches a difference in
        // something the writer sees but the description above does not print.
        EXPECT_EQ(wireOf(*copy), bytes);
        // Both scenes may lose polygons here, so facts, dumps and bytes have to be compared before
        // this. Each search runs under its own capture, one after the other, which keeps their
        // lines apart.
        const Search got = searchOf(*copy), want = searchOf(scene);
        EXPECT_EQ(got.lines, want.lines);
        expectSameMeshes(*got.meshes, *want.meshes);
    }
};

// --- hand-built scenes ------------------------------------------------------------------

struct HandBuilt {
    const char* what;
    std::function<void(KFbxSdkManager*, KFbxScene&)> build;
};

// Returns the new child, so a caller can build a chain by passing the result back in as the next
// parent.
KFbxNode* addChild(KFbxSdkManager* manager, KFbxNode& parent, const char* name) {
    KFbxNode* child = KFbxNode::Create(manager, name);
    parent.AddChild(child);
    return child;
}

// Gives back the pointer in its own type, so that a mesh or camera can be created, attached and
// then filled in through one variable.
template <class T>
T* attach(KFbxNode& node, T* attribute) {
    node.AddNodeAttribute(attribute);
    return attribute;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Sets all exponent bits and puts the payload in the fraction. The payload must be non-zero and
// fit in the low 52 bits: zero would give infinity, and higher bits would alter the exponent or
// sign. memcpy keeps the bits as they are, without a numeric conversion.
double nanWithPayload(std::uint64_t payload) {
    const std::uint64_t bits = 0x7ff0000000000000ull | payload;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void everyKind(KFbxSdkManager* manager, KFbxScene& scene) {
    KFbxNode& root = *scene.GetRootNode();
    // Bytes that are not valid UTF-8 and a control character: names have to travel as plain bytes.
    root.SetName("root \xff\x01 name");
    scene.SetPoseCounts(3, -7);
    KFbxNode* node = addChild(manager, root, "kinds");
    // The numbers -1 and INT_MIN lie outside any sensible list of kinds; the type number must come
    // back as it was set, not mapped to a known one.
    for (const int kind : {0, 1, 2, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -1, INT_MIN})
        attach(*node, KFbxNodeAttribute::Create(manager, ("kind " + std::to_string(kind)).c_str(), kind));
    // The casts let numbers such as -9 into the enum's field. The limb length follows the type, -9
    // giving about -0.9, so bones exchanged for one another would be noticed, and the node size of
    // -0.0 tests that a zero keeps its sign.
    for (const int type : {0, 1, 2, 3, 4, -9}) {
        KFbxSkeleton* skeleton = attach(*node, KFbxSkeleton::Create(manager, "bone"));
        skeleton->SetSkeletonType(static_cast<KFbxSkeleton::ESkeletonType>(type));
        skeleton->SetLimbLength(type * 0.1);
        skeleton->SetLimbNodeSize(-0.0);
    }
    KFbxCamera* camera = attach(*node, KFbxCamera::Create(manager, "eye"));
    camera->SetUpVector(KFbxVector4(0.1, -0.0, kNaN, 4.5));
    camera->SetRoll(1e300);
    camera->SetTurnTable(-kInf);
    attach(*addChild(manager, *node, "default camera"), KFbxCamera::Create(manager, ""));
    // Of the three polygons, one names point 9 and one point -4, though the mesh has four points.
    // The wire form must carry such corners unchanged, since the mesh search does its own removal
    // of bad polygons and has to log the same on both sides.
    KFbxMesh* mesh = attach(*node, buildFbxMesh(manager, "quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                                {{0, 1, 2, 3}, {0, 2, 9}, {-4, 1, 1}}));
    mesh->SetShapeCount(-2);
    for (const int type : {0, 1, 2, 3, 77})
        mesh->AddDeformer(KFbxDeformer::Create(manager, ("deformer " + std::to_string(type)).c_str(), type));
    // No points, polygons or layers: every array of this mesh is written with a count of zero.
    attach(*node, KFbxMesh::Create(manager, "empty mesh"));
}

// Eight mapping modes times four reference modes give 32 layers, including values such as 9 and
// -3. The running layer number, through different remainders, varies how many UVs and normals
// there are, which values they hold and what the index array contains.
void layersInEveryMode(KFbxSdkManager* manager, KFbxScene& scene) {
    KFbxNode* node = addChild(manager, *scene.GetRootNode(), "layered");
    node->SetDefaultT(KFbxVector4(1, 2, 3));
    KFbxMesh* mesh = attach(*node, buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 0.1}},
                                                {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}}));
    mesh->SetControlPointAt(KFbxVector4(0.5, 0.25, 0, -1.0), 3);  // a w of its own
    int layer = 0;
    for (const int mapping : {1, 2, 3, 4, 5, 0, 9, -3}) {
        for (const int reference : {0, 1, 2, 7}) {
            KFbxLayer* l = mesh->GetLayer(mesh->CreateLayer());
            KFbxLayerElementUV* uvs = l->CreateDiffuseUV();
            uvs->SetMappingMode(static_cast<KFbxLayerElement::EMappingMode>(mapping));
            uvs->SetReferenceMode(static_cast<KFbxLayerElement::EReferenceMode>(reference));
            // Between 9 and 5 UVs for a mesh of 9 corners. Layers divisible by 3 hold quarters and
            // -0.0, which floats represent exactly; the others hold multiples of 0.1, most of
            // which they cannot.
            for (int i = 0; i < 9 - layer % 5; ++i) uvs->GetDirectArray().push_back({0.25 * i, layer % 3 ? 0.1 * i : -0.0});
            // The index array: the corners (twice, in two layers), others, none.
            const int* corners = mesh->GetPolygonVertices();
            // The inner loop has four rounds, so this remainder is the position of the reference
            // mode: modes 0 and 1 get the corners, mode 2 the odd list with entries outside the
            // UVs, and mode 7 no indices.
            if (layer % 4 < 2)
                uvs->GetIndexArray().assign(corners, corners + mesh->GetPolygonVertexCount());
            else if (layer % 4 == 2)
                uvs->GetIndexArray() = {8, 7, -1, 100, 0};
            // One layer in three has UVs without normals. Where there are normals their number is
            // the remainder by 7, so layer 0 has a normal element with an empty array, which must
            // not come back as a missing element.
            if (layer % 3 != 1) {
                KFbxLayerElementNormal* normals = l->CreateNormals();
                normals->SetMappingMode(static_cast<KFbxLayerElement::EMappingMode>(mapping));
                normals->SetReferenceMode(static_cast<KFbxLayerElement::EReferenceMode>(reference));
                for (int i = 0; i < layer % 7; ++i)
                    normals->GetDirectArray().push_back({0, 0, 1, layer % 2 ? 0.0 : 0.1 * i});
            }
            ++layer;
        }
    }
    mesh->CreateLayer();  // an empty layer
    KFbxLayer* normalsOnly = mesh->GetLayer(mesh->CreateLayer());
    // The lowest payload bit is one a float has no room for, so this array can keep its NaN intact
    // only as doubles.
    normalsOnly->CreateNormals()->GetDirectArray().push_back({-0.0, nanWithPayload(0x8000000000001ull), kInf, 0});
}

void transforms(KFbxSdkManager* manager, KFbxScene& scene) {
    KFbxNode& root = *scene.GetRootNode();
    KFbxXMatrix mirrored;
    // A negative scale on one axis makes this a mirroring matrix. It also holds a -0.0 and 1e-310,
    // a value below the normal range of a double that must not be flushed to zero.
    const double values[16] = {0.1, 0, 0, 0, 0, -0.1, 0, 0, 0, 0, 0.1, 0, 5, -0.0, 1e-310, 1};
    std::memcpy(mirrored.mData, values, sizeof values);
    root.SetLocalTransform(mirrored);
    KFbxXMatrix odd;
    // Entry 5 is NaN, entry 6 infinity, and the rest rise in steps of 0.3 from -1. No translation,
    // rotation and scale give such a matrix, so its sixteen values have to be carried themselves.
    for (int i = 0; i < 16; ++i) odd.mData[i] = i == 5 ? kNaN : i == 6 ? kInf : 0.3 * i - 1;
    addChild(manager, root, "odd matrix")->SetLocalTransform(odd);
    struct Parts {
        KFbxVector4 t, r, s;
    };
    // Parts chosen for their edges: a negative scale, right angles, a scale close to zero, and
    // infinite or NaN components, where a matrix worked out again from the parts must still match
    // bit for bit.
    const Parts parts[] = {
        {{1, 2, 3}, {33, -47, 190}, {0.1, -2, 3}},
        {{0, 0, 0}, {90, 90, 0}, {1, 1, 1}},
        {{-0.0, 0.7, 1e30}, {0.5, 0, 0}, {0, 1e-300, -0.0}},
        {{0, 0, 0}, {180, -90, 45}, {kInf, 1, 1}},
        {{0, 0, 0}, {kNaN, 1, 2}, {2, 2, 2}},
    };
    for (const Parts& p : parts) {
        KFbxNode* node = addChild(manager, root, "parts");
        node->SetDefaultS(p.s);
        node->SetDefaultR(p.r);
        node->SetDefaultT(p.t);
        attach(*node, KFbxCamera::Create(manager, "at node"));  // its position is the node's T
        attach(*node, buildFbxMesh(manager, "placed", {{1, 2, 3}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}}));
    }
    // The translation set after the matrix.
    KFbxNode* moved = addChild(manager, root, "moved");
    // The order matters: the matrix goes in first and the translation is then set over it, leaving
    // a node described neither by that matrix nor by parts alone.
    moved->SetLocalTransform(odd);
    moved->SetDefaultT(KFbxVector4(7, 8, 9));
}

void takes(KFbxSdkManager* manager, KFbxScene& scene) {
    KFbxNode* node = addChild(manager, *scene.GetRootNode(), "animated");
    // This take is there without a CreateTakeNode call; the loop below adds named ones after it,
    // one of them with an empty name.
    KFCurveNode* base = node->GetTakeNode(0)->GetKFCurveNode();
    base->SetOwnKeyCount(4);
    base->Add()->SetOwnKeyCount(-3);
    for (const char* name : {"walk", "", "run \t fast"}) {
        KFCurveNode* curve = node->CreateTakeNode(name)->GetKFCurveNode();
        KFCurveNode* deep = curve;
        // Each round extends a chain by one and hangs one leaf on the top curve, ending with a
        // chain 50 deep and 51 children at the top. Own key counts on the chain are negative at
        // every third level. Both pointers are used across later Add calls, so curves must keep
        // their addresses.
        for (int level = 0; level < 50; ++level) {
            deep = deep->Add();
            deep->SetOwnKeyCount(level % 3 == 0 ? -level : level);
            curve->Add()->SetOwnKeyCount(level);
        }
    }
    KFCurveNode* big = node->CreateTakeNode("big")->GetKFCurveNode();
    // Together with the 5 keys of its child this makes exactly INT_MAX, the largest total that
    // must still be accepted; one key more is the clamping case among the malformed replies.
    big->SetOwnKeyCount(INT_MAX - 5);
    big->Add()->SetOwnKeyCount(5);
    scene.GetRootNode()->CreateTakeNode("root take")->GetKFCurveNode()->Add()->SetOwnKeyCount(12);
}

// The dump's lines grow with the depth: deep enough for a chain, no deeper.
void deepAndWide(KFbxSdkManager* manager, KFbxScene& scene) {
    KFbxNode* node = scene.GetRootNode();
    for (int level = 0; level < 1000; ++level) node = addChild(manager, *node, level % 2 ? "a" : "b");
    // The mesh hangs from the last node of the chain, so the search finds it only by going down
    // all 1000 levels. The 500 unnamed nodes then make the root wide, with 501 children in all.
    attach(*node, buildFbxMesh(manager, "at the bottom", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    for (int i = 0; i < 500; ++i) addChild(manager, *scene.GetRootNode(), "");
}

// The scene stays as created: a root with its default take and nothing else.
void emptyScene(KFbxSdkManager*, KFbxScene&) {}

const HandBuilt kHandBuilt[] = {
    {"empty scene", emptyScene},
    {"every attribute kind", everyKind},
    {"layers in every mode", layersInEveryMode},
    {"transforms from matrices and from parts", transforms},
    {"takes and curve trees", takes},
    {"deep chain and wide root", deepAndWide},
};

class HandBuiltRoundTrip : public SceneWireTest, public testing::WithParamInterface<HandBuilt> {};

TEST_P(HandBuiltRoundTrip, RebuildsTheSameScene) {
    auto scene = freshScene();
    GetParam().build(manager, *scene);
    expectRoundTrip(*scene);
}

INSTANTIATE_TEST_SUITE_P(Scenes, HandBuiltRoundTrip, testing::ValuesIn(kHandBuilt), CaseName());

// With 300000 levels, code that called itself once per node would be likely to exhaust the stack.
// Just the bytes are compared here, because the dump's lines grow with depth. The take on the last
// node shows that the far end was reached.
TEST_F(SceneWireTest, AChainDeeperThanAnyStackRoundTrips) {
    auto scene = freshScene();
    KFbxNode* node = scene->GetRootNode();
    for (int level = 0; level < 300000; ++level) node = addChild(manager, *node, "");
    node->CreateTakeNode("bottom")->GetKFCurveNode()->SetOwnKeyCount(1);
    const Bytes bytes = wireOf(*scene);
    auto copy = freshScene();
    std::string error;
    ASSERT_TRUE(readScene(bytes.data(), bytes.size(), *copy, error)) << error;
    EXPECT_EQ(wireOf(*copy), bytes);
}

TEST_F(SceneWireTest, ArraysOfFloatsTakeFourBytesAValue) {
    // Builds 1000 points that differ between calls just in their x value, so everything else in
    // the size cancels in the subtraction. A float holds 0.5 exactly but not 0.1.
    const auto sizeWith = [&](double coordinate) {
        auto scene = freshScene();
        KFbxMesh* mesh = attach(*scene->GetRootNode(), KFbxMesh::Create(manager, ""));
        mesh->InitControlPoints(1000);
        for (int i = 0; i < 1000; ++i) mesh->SetControlPointAt(KFbxVector4(coordinate, i, 1), i);
        return wireSize(*scene);
    };
    // Three components of each point, the fourth being +0.0 throughout.
    EXPECT_EQ(sizeWith(0.1) - sizeWith(0.5), 1000u * 3 * 4);
}

// The writer's test for floats against the plain one, on the values at its
// edges: one value that is no float makes the whole array doubles.
TEST_F(SceneWireTest, FloatArraysTakeExactlyTheWidenedFloats) {
    const auto isWidenedFloat = [](double v) {
        // Finite values beyond FLT_MAX are turned away before the cast, since converting a double
        // outside float's range is undefined. Infinities and NaNs go on to the bit comparison.
        if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return false;
        const double back = static_cast<float>(v);
        // Bits rather than == decide, so -0.0 and a plain NaN count as floats, while half of
        // FLT_TRUE_MIN, which rounds to zero, does not.
        return std::memcmp(&back, &v, sizeof v) == 0;
    };
    const double values[] = {0.5, -0.0, 0.1, FLT_MAX, -FLT_MAX, std::nextafter(double(FLT_MAX), 1e300), 1e39, -1e300,
                             FLT_MIN, FLT_TRUE_MIN, double(FLT_TRUE_MIN) / 2, 1e-310, kInf, -kInf, kNaN,
                             nanWithPayload(0x8000000000001ull), nanWithPayload(0x20000000ull), DBL_MAX};
    // All 600 points are floats except possibly the x of one, so the size tells how the writer
    // judged that one value at that place.
    const auto sizeWith = [&](double value, int at) {
        auto scene = freshScene();
        KFbxMesh* mesh = attach(*scene->GetRootNode(), KFbxMesh::Create(manager, ""));
        mesh->InitControlPoints(600);  // more than one block of the writer's test
        for (int i = 0; i < 600; ++i) mesh->SetControlPointAt(KFbxVector4(i == at ? value : 0.25, 1, 2, 0), i);
        return wireSize(*scene);
    };
    const std::size_t floats = sizeWith(0.5, 0);
    for (const double value : values)
        for (const int at : {0, 300, 599}) {
            SCOPED_TRACE(testing::Message() << value << " at " << at);
            // One value that is no float costs 4 more bytes for each of 600 points and 3
            // components, 7200 in all.
            EXPECT_EQ(sizeWith(value, at), isWidenedFloat(value) ? floats : floats + 600u * 3 * 4);
        }
}

// --- the corpus, read in process ---------------------------------------------------------

class CorpusRoundTrip : public SceneWireTest, public testing::WithParamInterface<std::string> {};

TEST_P(CorpusRoundTrip, RebuildsTheSceneAssimpGave) {
    const std::string& path = GetParam();
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string extension = path.substr(path.find_last_of('.') + 1);
    // The extension is lowered so that model.FBX is read as fbx. The cast is needed because
    // tolower is undefined for negative values, which a plain char can have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto scene = freshScene();
    std::string error;
    {
        // Keeps Assimp's log lines out of the test output; the block ends it before the round trip
        // starts captures of its own.
        LogCapture quiet;
        morvex::fbx::LeftOutFaces leftOut;
        // A file that cannot be read gives no scene to compare, so it is skipped with the reader's
        // reason instead of failing.
        if (!readSceneWithAssimp(bytes.data(), bytes.size(), path, extension.c_str(), *scene, leftOut, error))
            GTEST_SKIP() << error;
    }
    expectRoundTrip(*scene);
}

INSTANTIATE_TEST_SUITE_P(Models, CorpusRoundTrip, testing::ValuesIn(corpusFiles({"fbx", "obj", "dae", "dxf"})),
                         [](const testing::TestParamInfo<std::string>& info) { return corpusCaseName(info.param); });

// --- malformed replies ---------------------------------------------------------------------

// A reply written field by field.
class Wire {
public:
    // Each writer returns the object, so a reply reads as one chain in the order of its bytes. The
    // width is part of the name, because one field of the wrong size would shift everything after
    // it.
    Wire& u8(unsigned v) { return raw(static_cast<std::uint8_t>(v)); }
    Wire& u32(std::uint32_t v) { return raw(v); }
    Wire& i32(std::int32_t v) { return raw(v); }
    Wire& f32(float v) { return raw(v); }
    Wire& f64(double v) { return raw(v); }
    // A length of four bytes and then the characters, with no terminator: "r" takes 5 bytes, which
    // is what the row with the overlong name cuts off again.
    Wire& text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Form byte 0 and sixteen doubles, 129 bytes in all. Entries 0, 5, 10 and 15 are the diagonal.
    Wire& identity() {
        u8(0);
        for (int i = 0; i < 16; ++i) f64(i % 5 == 0 ? 1.0 : 0.0);
        return *this;
    }
    Wire& header() { return u32(0x3157564d).i32(0).i32(0); }
    // After a node's name: an identity transform, children, no attributes,
    // the default take without curves.
    Wire& plainNode(std::uint32_t children) { return identity().u32(children).u32(0).u32(1).i32(0).u32(0); }
    Wire& run(const std::function<void(Wire&)>& part) {
        part(*this);
        return *this;
    }
    // Open to the tests, which cut and patch finished replies.
    Bytes bytes;

private:
    // Appends the value's bytes in the machine's own order, with no padding between fields. T must
    // be a plain number of fixed width.
    template <class T>
    Wire& raw(T v) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v);
        bytes.insert(bytes.end(), b, b + sizeof v);
        return *this;
    }
};

using Part = std::function<void(Wire&)>;

// Three points with flag byte 1, which goes with values of four bytes, and all four components: 12
// floats.
void floatTriangle(Wire& w) {
    w.u32(3).u8(1);
    for (const float c : {0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f}) w.f32(c);
}
// One polygon and three corners, sizing byte 1 for a single size shared by all polygons, that
// size, then the corners. Sizing byte 0 would be followed by one size for each polygon instead.
void oneTriangle(Wire& w) { w.u32(1).u32(3).u8(1).u32(3).i32(0).i32(1).i32(2); }
void noLayers(Wire& w) { w.u32(0); }
// Ends a mesh with its deformer count of zero; the row on deformers replaces this part.
void meshTail(Wire& w) { w.i32(0).u32(0); }

// A root whose one attribute is a mesh made of the parts.
Bytes meshReply(const Part& points, const Part& polygons, const Part& layers, const Part& tail = meshTail) {
    // The parts are run in the order the reader expects them, so a test can replace one and leave
    // the rest of the reply well formed.
    Wire w;
    w.header().text("r").identity().u32(0).u32(1).i32(KFbxNodeAttribute::eMESH).text("m");
    w.run(points).run(polygons).run(layers).run(tail);
    // Closes the root after its attribute: one take, the default, with no keys and no child
    // curves.
    w.u32(1).i32(0).u32(0);
    return w.bytes;
}

// A UV layer on the corners, as the reader of files writes it.
void uvLayer(Wire& w, unsigned indexing) {
    // A layer with UVs and no normals, holding one UV. Indexing byte 1 says that the polygon
    // corners serve as the index array, so nothing follows; byte 0 is followed by a count and the
    // indices, here none. Other values are for the row that expects a refusal.
    w.u8(2).i32(2).i32(2).u32(1).u8(1).f32(0.5f).f32(0.5f).u8(indexing);
    if (indexing == 0) w.u32(0);
}

struct Malformed {
    const char* what;
    Bytes bytes;
    const char* error;  // after "the reader's reply does not add up: "
};

// Takes the reply by value, so the caller's copy keeps its length.
Bytes withExtra(Bytes bytes) {
    bytes.push_back(0);
    return bytes;
}

// Each row breaks one rule of the format and names the exact sentence expected for it. Every row
// but the first few is well formed up to the broken field, so the reader gets that far before it
// refuses.
std::vector<Malformed> malformedReplies() {
    // Starts a reply with the header and the root's name; the row supplies the rest of the root.
    const auto root = [](const Part& rest) {
        Wire w;
        w.header().text("r");
        rest(w);
        return w.bytes;
    };
    Wire chain;  // every node names a child the reply never holds beyond the 40th
    chain.header().text("r").plainNode(1);
    // The last node claims one more child, yet just 16 bytes follow its child count, fewer than
    // any node takes up.
    for (int i = 0; i < 40; ++i) chain.text("n").plainNode(1);
    const Bytes good = meshReply(floatTriangle, oneTriangle, noLayers);
    // The wrapping rows need sums wider than 32 bits to be refused: 2 polygons of size 0x80000001,
    // or sizes 0xffffffff and 3, both total 0x100000002, which cut to 32 bits is 2, the very
    // number of corners given. For key counts, INT_MAX and 1 go over the top, while INT_MIN + 1
    // and -1 total INT_MIN, which is refused although an int can hold it.
    return {
        {"empty", {}, "it ends early"},
        {"other bytes", Bytes(64, 0x41), "it is not a scene"},
        {"writer out of memory", Wire().u32(0x4d4f4f57).bytes, "the reader ran out of memory writing it"},
        {"bytes after the scene", withExtra(good), "bytes follow the scene"},
        {"name beyond the reply", root([](Wire& w) { w.bytes.resize(w.bytes.size() - 5); w.u32(0xffffffff); }),
         "it ends early"},
        {"name with a zero byte", Wire().header().text(std::string("r\0t", 3)).plainNode(0).bytes,
         "a name holds a zero byte"},
        {"children beyond the bytes", root([](Wire& w) { w.plainNode(100); }), "a count is larger than the bytes left"},
        {"children beyond int", root([](Wire& w) { w.plainNode(0x80000000u); }), "a count is beyond the scene's range"},
        {"deep nesting beyond the bytes", chain.bytes, "a count is larger than the bytes left"},
        {"attributes beyond the bytes", root([](Wire& w) { w.identity().u32(0).u32(0x7fffffff); }),
         "a count is larger than the bytes left"},
        {"unknown transform form", root([](Wire& w) { w.u8(3); }), "unknown transform form"},
        {"transform parts that do not give the matrix",
         root([](Wire& w) {
             w.identity();
             // Steps back over the 128 bytes of the matrix to the form byte and changes it from 0
             // to 1, so that nine part values are expected after the matrix. The 10 among them
             // rules out the identity matrix written before.
             w.bytes[w.bytes.size() - 129] = 1;
             for (const double v : {0.0, 0.0, 0.0, 10.0, 0.0, 0.0, 1.0, 1.0, 1.0}) w.f64(v);
             w.u32(0).u32(0).u32(1).i32(0).u32(0);
         }),
         "a node's transform does not follow from its parts"},
        {"no default take", root([](Wire& w) { w.identity().u32(0).u32(0).u32(0); }), "a node without its default take"},
        {"takes beyond the bytes", root([](Wire& w) { w.identity().u32(0).u32(0).u32(2).i32(0).u32(0); }),
         "a count is larger than the bytes left"},
        {"curves beyond the bytes", root([](Wire& w) { w.identity().u32(0).u32(0).u32(1).i32(0).u32(3).i32(0).u32(0); }),
         "a count is larger than the bytes left"},
        {"key counts that clamp",
         root([](Wire& w) { w.identity().u32(0).u32(0).u32(1).i32(INT_MAX).u32(1).i32(1).u32(0); }),
         "a take's key counts are beyond the scene's range"},
        {"negative key counts that clamp",
         root([](Wire& w) { w.identity().u32(0).u32(0).u32(1).i32(INT_MIN + 1).u32(1).i32(-1).u32(0); }),
         "a take's key counts are beyond the scene's range"},
        {"control points beyond the bytes", meshReply([](Wire& w) { w.u32(1000).u8(0); }, oneTriangle, noLayers),
         "a count is larger than the bytes left"},
        {"unknown array flags", meshReply([](Wire& w) { w.u32(0).u8(4); }, oneTriangle, noLayers),
         "an array has unknown flags"},
        {"polygons without corners",
         meshReply(floatTriangle, [](Wire& w) { w.u32(2).u32(1).u8(1).u32(1).i32(0); }, noLayers),
         "polygons without corners"},
        {"a listed polygon without corners",
         meshReply(floatTriangle, [](Wire& w) { w.u32(2).u32(3).u8(0).u32(0).u32(3).i32(0).i32(1).i32(2); }, noLayers),
         "polygons without corners"},
        {"uniform sizes that wrap",
         meshReply(floatTriangle, [](Wire& w) { w.u32(2).u32(2).u8(1).u32(0x80000001u).i32(0).i32(1); }, noLayers),
         "the polygon sizes do not add up to the corners"},
        {"listed sizes that wrap",
         meshReply(floatTriangle, [](Wire& w) { w.u32(2).u32(2).u8(0).u32(0xffffffffu).u32(3).i32(0).i32(1); },
                   noLayers),
         "the polygon sizes do not add up to the corners"},
        {"listed sizes short of the corners",
         meshReply(floatTriangle, [](Wire& w) { w.u32(2).u32(4).u8(0).u32(1).u32(2).i32(0).i32(1).i32(2).i32(0); },
                   noLayers),
         "the polygon sizes do not add up to the corners"},
        {"corners beyond the bytes", meshReply(floatTriangle, [](Wire& w) { w.u32(1).u32(0x40000000).u8(1).u32(0x40000000); }, noLayers),
         "a count is larger than the bytes left"},
        {"unknown polygon sizing", meshReply(floatTriangle, [](Wire& w) { w.u32(1).u32(3).u8(2); }, noLayers),
         "unknown polygon sizing"},
        {"unknown layer parts", meshReply(floatTriangle, oneTriangle, [](Wire& w) { w.u32(1).u8(4); }),
         "a layer has unknown parts"},
        {"UVs without a fourth component",
         meshReply(floatTriangle, oneTriangle, [](Wire& w) { w.u32(1).u8(2).i32(2).i32(2).u32(0).u8(2); }),
         "an array has unknown flags"},
        {"unknown UV indexing", meshReply(floatTriangle, oneTriangle, [](Wire& w) { w.u32(1); uvLayer(w, 2); }),
         "unknown UV indexing"},
        {"two UV sets on the corners",
         meshReply(floatTriangle, oneTriangle, [](Wire& w) { w.u32(2); uvLayer(w, 1); uvLayer(w, 1); }),
         "two UV sets stand on the corners"},
        {"UV indices beyond the bytes",
         meshReply(floatTriangle, oneTriangle, [](Wire& w) { w.u32(1); uvLayer(w, 0); w.bytes.resize(w.bytes.size() - 4); w.u32(99); }),
         "a count is larger than the bytes left"},
        {"deformers beyond the bytes", meshReply(floatTriangle, oneTriangle, noLayers, [](Wire& w) { w.i32(0).u32(5); }),
         "a count is larger than the bytes left"},
    };
}

class MalformedReply : public SceneWireTest, public testing::WithParamInterface<Malformed> {};

TEST_P(MalformedReply, FailsWithWhatDoesNotAddUp) {
    auto scene = freshScene();
    std::string error;
    // The whole message is compared next, not just the failure, so a reply refused for some other
    // reason than the intended one does not pass.
    EXPECT_FALSE(readScene(GetParam().bytes.data(), GetParam().bytes.size(), *scene, error));
    EXPECT_EQ(error, std::string("the reader's reply does not add up: ") + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Replies, MalformedReply, testing::ValuesIn(malformedReplies()), CaseName());

TEST_F(SceneWireTest, TheTableOfMalformedRepliesStartsFromOneThatReads) {
    // Each mesh row changes one part of this reply.
    const Bytes good = meshReply(floatTriangle, oneTriangle, [](Wire& w) { w.u32(1); uvLayer(w, 1); });
    auto scene = freshScene();
    std::string error;
    ASSERT_TRUE(readScene(good.data(), good.size(), *scene, error)) << error;
    // The cast relies on meshReply giving the root a mesh as its first attribute.
    const KFbxMesh* mesh = static_cast<KFbxMesh*>(scene->GetRootNode()->GetNodeAttributeByIndex(0));
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 2);
    // The reply held no indices, just the byte that refers to the corners; the rebuilt layer must
    // have them written out.
    EXPECT_EQ(mesh->GetLayer(0)->GetDiffuseUV()->GetIndexArray(), (std::vector<int>{0, 1, 2}));
}

TEST_F(SceneWireTest, EveryTruncationOfAReplyFails) {
    // Two hand-built scenes in one, so that the cuts fall inside attributes, meshes, deformers and
    // curve trees alike.
    auto scene = freshScene();
    everyKind(manager, *scene);
    takes(manager, *scene);
    const Bytes bytes = wireOf(*scene);
    // Runs over every length short of the full reply, from 0 bytes to one byte missing.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // A new scene for each cut, as readScene wants an empty one and a failed read may have
        // filled part of it.
        auto copy = freshScene();
        std::string error;
        // Its own copy, so that a read past the end shows.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_FALSE(readScene(cut.data(), cut.size(), *copy, error)) << size;
        // Which reason follows depends on the field the cut falls in, so just the start of the
        // message is checked.
        ASSERT_EQ(error.rfind("the reader's reply does not add up: ", 0), 0u) << error;
    }
}

TEST_F(SceneWireTest, RefusesASceneThatIsNotFresh) {
    auto source = freshScene();
    const Bytes bytes = wireOf(*source);
    // Four ways in which a scene is no longer fresh: a child, an attribute, a second take, and a
    // curve under the default take, which changes neither the number of takes nor that of nodes.
    const std::function<void(KFbxScene&)> fill[] = {
        [&](KFbxScene& s) { addChild(manager, *s.GetRootNode(), "child"); },
        [&](KFbxScene& s) { attach(*s.GetRootNode(), KFbxCamera::Create(manager, "")); },
        [&](KFbxScene& s) { s.GetRootNode()->CreateTakeNode("take"); },
        [&](KFbxScene& s) { s.GetRootNode()->GetTakeNode(0)->GetKFCurveNode()->Add(); },
    };
    for (const auto& f : fill) {
        auto scene = freshScene();
        f(*scene);
        std::string error;
        EXPECT_FALSE(readScene(bytes.data(), bytes.size(), *scene, error));
        // The reply itself is good here, so the message speaks of the scene and lacks the usual
        // words about a reply that does not add up.
        EXPECT_EQ(error, "the scene to rebuild the reader's reply into is not empty");
    }
}

TEST_F(SceneWireTest, FillsARootEmptiedForReuseWhenTheReplySetsItsMatrix) {
    auto source = freshScene();
    KFbxXMatrix turned;
    // One changed entry makes the matrix differ from the one a new node has, so the check at the
    // end would notice if the reply's matrix were not applied.
    turned.mData[0] = -1.0;
    source->GetRootNode()->SetLocalTransform(turned);
    const Bytes bytes = wireOf(*source);
    auto scene = freshScene();
    // Setting a matrix adds no child, attribute, take or curve, so the scene must still be
    // accepted, and the reply's matrix has to replace this one.
    scene->GetRootNode()->SetLocalTransform(KFbxXMatrix());  // as the reader of files empties a scene
    std::string error;
    ASSERT_TRUE(readScene(bytes.data(), bytes.size(), *scene, error)) << error;
    EXPECT_EQ(describe(*scene), describe(*source));
}

}  // namespace
