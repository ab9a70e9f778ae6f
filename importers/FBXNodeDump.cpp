// The node-tree dump of an imported scene: one log line per fact.
#include <new>

#include "../platform/Log.h"
#include "FBXLoader.h"
#include "FBXLogIdentity.h"
#include "FBXNodeWalk.h"

using namespace morvex::fbx;

namespace {

// Every line starts with the node's own indentation and then a fixed six spaces, so these details
// sit under the attribute line that dumpAttribute has already logged.
void dumpSkeleton(const std::string& space, const KFbxSkeleton& skeleton) {
    // The raw value is kept in the switch condition so that the default branch can still print the
    // number of a type it does not know.
    switch (const int type = skeleton.GetSkeletonType()) {
        case KFbxSkeleton::eROOT: morvex::log("%@      * Type: Root", space); break;
        case KFbxSkeleton::eLIMB: morvex::log("%@      * Type: Limb", space); break;
        case KFbxSkeleton::eLIMB_NODE: morvex::log("%@      * Type: Limb Node", space); break;
        case KFbxSkeleton::eEFFECTOR: morvex::log("%@      * Type: Effector (Root)", space); break;
        default: morvex::log("%@      * *** Weird Type (%i) ***", space, type); break;
    }
    morvex::log("%@      * limb length:      %4.4f", space, skeleton.GetLimbLength());
    morvex::log("%@      * limb def. length: %4.4f", space, skeleton.GetLimbLengthDefaultValue());
    morvex::log("%@      * limb node size:   %4.4f", space, skeleton.GetLimbNodeSize());
    morvex::log("%@      * limb def. size:   %4.4f", space, skeleton.GetLimbNodeSizeDefaultValue());
}

// Counts and flags only; no vertex, index or UV data is written, so a mesh adds a few lines plus
// two for each deformer.
void dumpMesh(const std::string& space, const KFbxMesh& mesh) {
    morvex::log("%@      * Shape Count:      %8i", space, mesh.GetShapeCount());
    morvex::log("%@      * control points:   %8i", space, mesh.GetControlPointsCount());
    morvex::log("%@      * polygons:         %8i", space, mesh.GetPolygonCount());
    morvex::log("%@      * polygon vertices: %8i", space, mesh.GetPolygonVertexCount());
    morvex::log("%@      * UV Layers:        %8i", space, mesh.GetUVLayerCount());
    morvex::log("%@      * Texture UV Count: %8i", space,
                mesh.GetTextureUVCount(KFbxLayerElement::eDIFFUSE_TEXTURES));
    morvex::log("%@      * Is Triangle Mesh? %s", space, mesh.IsTriangleMesh() ? "Yes" : "No");
    // Read once, so the count that is logged and the number of deformers listed below agree.
    const int deformers = mesh.GetDeformerCount();
    morvex::log("%@      * Deformers:        %8i", space, deformers);
    for (int d = 0; d < deformers; ++d) {
        morvex::log("%@         * Deformer %i", space, d);
        const KFbxDeformer* deformer = mesh.GetDeformer(d);
        // A null deformer becomes -1, which matches no case and is reported as unidentified
        // instead of being dereferenced.
        switch (deformer ? static_cast<int>(deformer->GetDeformerType()) : -1) {
            case 1: morvex::log("%@         * Type: Skin", space); break;
            case 2: morvex::log("%@         * Type: Vertex Cache", space); break;
            case 3: morvex::log("%@         * Type: Deformer Count", space); break;
            default: morvex::log("%@         * Type: Unidentified", space); break;
        }
    }
}

void dumpCamera(const std::string& space, const KFbxCamera& camera) {
    const KFbxVector4 position = camera.GetPosition();
    morvex::log("%@      * position:  %4.4f %4.4f %4.4f", space, position.GetAt(0), position.GetAt(1),
                position.GetAt(2));
    const KFbxVector4 up = camera.GetUpVector();
    morvex::log("%@      * up vector: %4.4f %4.4f %4.4f", space, up.GetAt(0), up.GetAt(1), up.GetAt(2));
    morvex::log("%@      * roll:      %4.4f", space, camera.GetRoll());
    morvex::log("%@      * turntable: %4.4f", space, camera.GetTurnTable());
}

// Indexed directly by the attribute type's numeric value, so the order of the rows is significant:
// skeleton is row 3, mesh row 4, camera row 7. Each row is also a complete format string and must
// keep exactly one %@ for the indentation.
const char* const kKindLines[] = {
    "%@   * unidentified",       "%@   * null",           "%@   * marker",
    "%@   * skeleton",           "%@   * mesh",           "%@   * nurb",
    "%@   * patch",              "%@   * camera",         "%@   * camera_switcher",
    "%@   * light",              "%@   * optical_reference", "%@   * optical_marker",
    "%@   * constraint",         "%@   * nurbs_curve",    "%@   * trim_nurbs_surface",
    "%@   * boundary",           "%@   * nurbs_surface",
};
// Derived from the table, so a row added at its end widens the accepted range by itself. With 17
// rows, kinds 0 to 16 are accepted.
constexpr int kKnownKinds = sizeof kKindLines / sizeof kKindLines[0];

void dumpAttribute(const std::string& space, const KFbxNodeAttribute* attribute) {
    // A null attribute takes the value -1, so it shares the out-of-range path below and is logged
    // as node type -1.
    const int kind = attribute ? static_cast<int>(attribute->GetAttributeType()) : -1;
    // Must stay ahead of the table lookup, which has no bounds check of its own.
    if (kind < 0 || kind >= kKnownKinds) {
        morvex::log("%@   * Something weird just happened ... node type %i ?", space, kind);
        return;
    }
    morvex::log(kKindLines[kind], space);
    // Each kind with a block belongs to one class alone.
    if (kind == KFbxNodeAttribute::eSKELETON) {
        // If the object is not of the class its kind announces, the cast gives null and the kind
        // line stands alone, without details.
        if (const auto* skeleton = dynamic_cast<const KFbxSkeleton*>(attribute)) dumpSkeleton(space, *skeleton);
    } else if (kind == KFbxNodeAttribute::eMESH) {
        if (const auto* mesh = dynamic_cast<const KFbxMesh*>(attribute)) dumpMesh(space, *mesh);
    } else if (kind == KFbxNodeAttribute::eCAMERA) {
        if (const auto* camera = dynamic_cast<const KFbxCamera*>(attribute)) dumpCamera(space, *camera);
    }
}

// The lines of one node, without its children.
void dumpNode(KFbxNode& node, int depth) {
    const std::string space = depthSpace(depth);
    // False asks for direct children only, the same count that walkNodeTree steps through; deeper
    // descendants are reported by their own parents.
    const int children = node.GetChildCount(false);
    const int attributes = node.GetNodeAttributeCount();
    morvex::log("%@%i: Inspecting Node %08x, with %i children and %i attributes", space, depth,
                logIdentity(&node), children, attributes);
    morvex::log("%@   * Name:  [%s]", space, node.GetName());
    const int takes = node.GetTakeNodeCount();
    morvex::log("%@   * Take Node Count: %4i", space, takes);
    for (int t = 0; t < takes; ++t) {
        const char* name = node.GetTakeNodeName(t);
        morvex::log("%@      * Take Node %2i: [%s]", space, t, name ? name : "");
        KFbxTakeNode* take = node.GetTakeNode(t);
        // A missing take and a take without a curve node end the same way: both counts below are
        // logged as 0.
        const KFCurveNode* curves = take ? take->GetKFCurveNode() : nullptr;
        morvex::log("%@         * Curves:    %8i", space, curves ? curves->GetCount() : 0);
        morvex::log("%@         * Key Count: %8i", space, curves ? curves->KeyGetCount(false) : 0);
    }
    for (int a = 0; a < attributes; ++a) dumpAttribute(space, node.GetNodeAttributeByIndex(a));
}

}  // namespace

// Four spaces per level, so depth 3 gives 12.
std::string depthSpace(int n) {
    std::string space;
    // Also keeps a negative depth from turning into a huge size in the reserve below.
    if (n <= 0) return space;
    space.reserve(4 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) space += "    ";
    return space;
}

void dumpNodes(KFbxNode* node, int depth) {
    if (!node) return;
    try {
        // Logging on entry puts each parent before its children. For a root at depth 0 with
        // children A and B, where A has a child C, the order is root, A, C, B at depths 0, 1, 2,
        // 1. Nothing is left to do when a subtree ends, so the leave callback is empty.
        walkNodeTree(*node, depth, dumpNode, [](KFbxNode&, int) {});
    } catch (const std::bad_alloc&) {
        // Diagnostics only: a dump that runs out of memory stops where it is.
    }
}
