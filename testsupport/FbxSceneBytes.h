// Scenes of the FBX path decoded from bytes, for the fuzz target that drives
// the dump, the search and the conversion with them, and the writer of its
// seeds. Every value a hand-built scene may hold can come out: any
// coordinate (NaN and infinities too), corners that name no control point,
// polygons of any size, every mapping and reference mode (values outside the
// enumerations included), short and long layer arrays, attribute kinds,
// skeleton and deformer types outside the known ones, takes with curves, and
// chains of nodes deeper than a stack can recurse.
//
// The input is a list of steps: a step byte (its value mod kSteps), a byte
// that picks the node it works on (mod the nodes made so far; node 0 is the
// root), then the step's own bytes, as decodeStep reads them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <MorvexCore/platform/fbx/FbxImport.h>
#include <MorvexCore/platform/fbx/FbxScene.h>

#include "FuzzBytes.h"

namespace fbxbytes {

enum Step : std::uint8_t { kChild, kChain, kTransform, kMesh, kSkeleton, kCamera, kAttribute, kTake, kSteps };

// Mesh flags.
enum : std::uint8_t { kRawCoordinates = 1, kUVs = 2, kNormals = 4, kSecondLayer = 8, kDeformers = 16 };

constexpr int kMaxSteps = 48;
constexpr int kMaxNodes = 64;
constexpr int kMaxChain = 400;

struct DecodedScene {
    morvex::fbx::KFbxNode* root = nullptr;  // the caller destroys it
    std::vector<morvex::fbx::KFbxMesh*> meshes;
    int chainLeft = kMaxChain;  // nodes that chains may still add, all of them together
};

// A coordinate: a small step on a grid of quarters (so that corners meet,
// line up and repeat), or any double.
inline double coordinate(Bytes& in, bool raw) {
    return raw ? in.next<double>() : in.next<std::int8_t>() / 4.0;
}

inline morvex::fbx::KFbxVector4 vector4(Bytes& in, bool raw) {
    const double x = coordinate(in, raw), y = coordinate(in, raw), z = coordinate(in, raw);
    return {x, y, z, 0.0};
}

// Mostly a control point of the mesh; now and then one beyond it or below 0.
inline int corner(Bytes& in, int points) {
    const std::uint8_t b = in.next<std::uint8_t>();
    if (b < 240 || points == 0) return points ? b % points : static_cast<int>(b) - 240;
    return b < 248 ? points + (b - 240) : static_cast<int>(b) - 256;
}

inline void readUVs(Bytes& in, morvex::fbx::KFbxLayer& layer, bool raw) {
    using namespace morvex::fbx;
    KFbxLayerElementUV* uvs = layer.CreateDiffuseUV();
    uvs->SetMappingMode(static_cast<KFbxLayerElement::EMappingMode>(static_cast<int>(in.next<std::uint8_t>() % 8) - 1));
    uvs->SetReferenceMode(static_cast<KFbxLayerElement::EReferenceMode>(in.next<std::uint8_t>() % 4));
    for (int i = in.next<std::uint8_t>() % 64; i > 0; --i) {
        const double u = coordinate(in, raw), v = coordinate(in, raw);
        uvs->GetDirectArray().push_back({u, v});
    }
    for (int i = in.next<std::uint8_t>() % 128; i > 0; --i) uvs->GetIndexArray().push_back(in.next<std::int8_t>());
}

inline void readNormals(Bytes& in, morvex::fbx::KFbxLayer& layer, bool raw) {
    using namespace morvex::fbx;
    KFbxLayerElementNormal* normals = layer.CreateNormals();
    normals->SetMappingMode(static_cast<KFbxLayerElement::EMappingMode>(in.next<std::uint8_t>() % 7));
    for (int i = in.next<std::uint8_t>() % 64; i > 0; --i) normals->GetDirectArray().push_back(vector4(in, raw));
}

inline morvex::fbx::KFbxMesh* readMesh(Bytes& in, morvex::fbx::KFbxSdkManager* manager) {
    using namespace morvex::fbx;
    KFbxMesh* mesh = KFbxMesh::Create(manager, "m");
    if (!mesh) return nullptr;
    const std::uint8_t flags = in.next<std::uint8_t>();
    const bool raw = flags & kRawCoordinates;
    const int points = in.next<std::uint8_t>() % 48;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) mesh->SetControlPointAt(vector4(in, raw), i);
    for (int p = in.next<std::uint8_t>() % 24; p > 0; --p) {
        // Sizes 0 to 7, or 8 to 135 (polygons long enough to clip ears from).
        const std::uint8_t size = in.next<std::uint8_t>();
        mesh->BeginPolygon();
        for (int c = size < 128 ? size % 8 : size - 120; c > 0; --c) mesh->AddPolygon(corner(in, points));
        mesh->EndPolygon();
    }
    const int layers = flags & kSecondLayer ? 2 : (flags & (kUVs | kNormals)) ? 1 : 0;
    for (int l = 0; l < layers; ++l) {
        KFbxLayer* layer = mesh->GetLayer(mesh->CreateLayer());
        if (!layer) break;
        if (flags & kUVs) readUVs(in, *layer, raw);
        if (flags & kNormals) readNormals(in, *layer, raw);
    }
    if (flags & kDeformers) {
        for (int d = in.next<std::uint8_t>() % 4; d > 0; --d)
            mesh->AddDeformer(KFbxDeformer::Create(manager, "d", in.next<std::int8_t>()));
        mesh->SetShapeCount(in.next<std::int8_t>());
    }
    return mesh;
}

// One step on node; new nodes are appended to nodes.
inline void decodeStep(Bytes& in, morvex::fbx::KFbxSdkManager* manager, std::vector<morvex::fbx::KFbxNode*>& nodes,
                       DecodedScene& scene) {
    using namespace morvex::fbx;
    const std::uint8_t step = in.next<std::uint8_t>() % kSteps;
    KFbxNode* node = nodes[in.next<std::uint8_t>() % nodes.size()];
    switch (step) {
        case kChild:
        case kChain: {
            int count = 1;
            if (step == kChain) {
                count = std::min<int>(in.next<std::uint16_t>() % kMaxChain, scene.chainLeft);
                scene.chainLeft -= count;
            }
            for (int i = 0; i < count; ++i) {
                KFbxNode* child = KFbxNode::Create(manager, i ? "link" : "child");
                if (!child || !node->AddChild(child)) break;
                node = child;
            }
            if (nodes.size() < static_cast<std::size_t>(kMaxNodes)) nodes.push_back(node);
            break;
        }
        case kTransform: {
            const std::uint8_t kind = in.next<std::uint8_t>();
            const bool raw = kind & 1;
            if (kind & 2) {
                KFbxXMatrix m;
                for (double& e : m.mData) e = coordinate(in, raw);
                node->SetLocalTransform(m);
            } else {
                node->SetDefaultT(vector4(in, raw));
                node->SetDefaultR(vector4(in, true));
                node->SetDefaultS(vector4(in, raw));
            }
            break;
        }
        case kMesh:
            if (KFbxMesh* mesh = readMesh(in, manager)) {
                node->AddNodeAttribute(mesh);
                scene.meshes.push_back(mesh);
            }
            break;
        case kSkeleton:
            if (KFbxSkeleton* skeleton = KFbxSkeleton::Create(manager, "s")) {
                skeleton->SetSkeletonType(static_cast<KFbxSkeleton::ESkeletonType>(in.next<std::int8_t>()));
                skeleton->SetLimbLength(in.next<double>());
                skeleton->SetLimbNodeSize(in.next<double>());
                node->AddNodeAttribute(skeleton);
            }
            break;
        case kCamera:
            if (KFbxCamera* camera = KFbxCamera::Create(manager, "c")) {
                camera->SetUpVector(vector4(in, true));
                camera->SetRoll(in.next<double>());
                camera->SetTurnTable(in.next<double>());
                node->AddNodeAttribute(camera);
            }
            break;
        case kAttribute:
            // KFbxNodeAttribute::Create refuses the kinds of its subclasses.
            if (KFbxNodeAttribute* attribute = KFbxNodeAttribute::Create(manager, "a", in.next<std::int8_t>()))
                node->AddNodeAttribute(attribute);
            break;
        case kTake:
            if (KFbxTakeNode* take = node->CreateTakeNode("take")) {
                KFCurveNode* curve = take->GetKFCurveNode();
                for (int i = in.next<std::uint8_t>() % 8; i > 0 && curve; --i) {
                    curve->SetOwnKeyCount(in.next<std::uint8_t>());
                    KFCurveNode* child = curve->Add();
                    curve = in.next<std::uint8_t>() % 2 ? child : curve;
                }
            }
            break;
        default:
            break;
    }
}

inline DecodedScene decodeScene(Bytes& in, morvex::fbx::KFbxSdkManager* manager) {
    DecodedScene scene;
    scene.root = morvex::fbx::KFbxNode::Create(manager, "root");
    if (!scene.root) return scene;
    std::vector<morvex::fbx::KFbxNode*> nodes = {scene.root};
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step) decodeStep(in, manager, nodes, scene);
    return scene;
}

}  // namespace fbxbytes
