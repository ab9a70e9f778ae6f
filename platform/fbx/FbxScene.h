// The scene model that the FBX-path loader, its node-tree dump and its mesh
// conversion read: a tree of nodes, each with its attributes (meshes,
// skeletons, cameras and other kinds), its take nodes and its transform.
// The importer (FbxImport.h) fills it from a file; tests and fuzzers build
// it by hand through the same classes.
//
// Lifetime: objects are created on a manager with Create(manager, name) and
// destroyed with Destroy(false, false). A node owns the children and the
// attributes added to it, a scene owns its root node, a mesh owns its layers
// and deformers; destroying the owner destroys them (without recursion, so
// that a tree of any depth can go). Create answers null when memory runs out.
#pragma once

#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../Export.h"
#include "../GeneratedRange.h"
#include "FbxMath.h"

namespace morvex::fbx {

class KFbxSdkManager;
class KFbxNode;
class KFbxMesh;

// Base of every object made on a manager.
class MORVEX_EXPORT KFbxPlug {
public:
    KFbxPlug(const KFbxPlug&) = delete;
    KFbxPlug& operator=(const KFbxPlug&) = delete;
    // Frees the object (and what it owns). Both flags are accepted and ignored.
    // An object that belongs to another (a child node, an attribute of a
    // node, a deformer of a mesh) is taken out of its owner first; a scene's
    // root node goes only with its scene, so Destroy leaves it alone.
    virtual void Destroy(bool recursive = false, bool dependents = false);
    const char* GetName() const noexcept { return name_.c_str(); }
    // Null names the object "". Ignored when memory runs out.
    void SetName(const char* name) noexcept;
    // The manager the object was made on (null for none).
    KFbxSdkManager* GetFbxSdkManager() const noexcept { return manager_; }

protected:
    KFbxPlug(KFbxSdkManager* manager, const char* name);
    virtual ~KFbxPlug();

private:
    KFbxSdkManager* manager_;
    std::string name_;
};

// --- node attributes --------------------------------------------------------

class MORVEX_EXPORT KFbxNodeAttribute : public KFbxPlug {
public:
    enum EAttributeType : int {
        eUNIDENTIFIED = 0, eNULL, eMARKER, eSKELETON, eMESH, eNURB, ePATCH, eCAMERA,
        eCAMERA_SWITCHER, eLIGHT, eOPTICAL_REFERENCE, eOPTICAL_MARKER, eCONSTRAINT,
        eNURBS_CURVE, eTRIM_NURBS_SURFACE, eBOUNDARY, eNURBS_SURFACE
    };
    // An attribute of any kind without further data (null, light, marker, ...,
    // and values outside the known ones). Kinds 3, 4 and 7 belong to
    // KFbxSkeleton, KFbxMesh and KFbxCamera alone: for them this answers null.
    static KFbxNodeAttribute* Create(KFbxSdkManager* manager, const char* name, int type);

    virtual EAttributeType GetAttributeType() const noexcept { return type_; }
    // The node that holds the attribute, or null before it is added to one.
    KFbxNode* GetNode() const noexcept { return node_; }

protected:
    KFbxNodeAttribute(KFbxSdkManager* manager, const char* name, EAttributeType type);
    ~KFbxNodeAttribute() override;

private:
    friend class KFbxNode;
    EAttributeType type_;
    KFbxNode* node_ = nullptr;
};

class MORVEX_EXPORT KFbxSkeleton : public KFbxNodeAttribute {
public:
    enum ESkeletonType : int { eROOT = 0, eLIMB, eLIMB_NODE, eEFFECTOR };
    static KFbxSkeleton* Create(KFbxSdkManager* manager, const char* name);

    ESkeletonType GetSkeletonType() const noexcept { return skeletonType_; }
    void SetSkeletonType(ESkeletonType type) noexcept { skeletonType_ = type; }
    double GetLimbLength() const noexcept { return limbLength_; }
    void SetLimbLength(double value) noexcept { limbLength_ = value; }
    double GetLimbLengthDefaultValue() const noexcept { return 1.0; }
    double GetLimbNodeSize() const noexcept { return limbNodeSize_; }
    void SetLimbNodeSize(double value) noexcept { limbNodeSize_ = value; }
    double GetLimbNodeSizeDefaultValue() const noexcept { return 100.0; }

protected:
    KFbxSkeleton(KFbxSdkManager* manager, const char* name);

private:
    ESkeletonType skeletonType_ = eROOT;
    double limbLength_ = 1.0;
    double limbNodeSize_ = 100.0;
};

class MORVEX_EXPORT KFbxCamera : public KFbxNodeAttribute {
public:
    static KFbxCamera* Create(KFbxSdkManager* manager, const char* name);

    // The default translation of the node that holds the camera; zero
    // without a node.
    KFbxVector4 GetPosition() const noexcept;
    KFbxVector4 GetUpVector() const noexcept { return upVector_; }
    void SetUpVector(const KFbxVector4& up) noexcept { upVector_ = up; }
    double GetRoll() const noexcept { return roll_; }
    void SetRoll(double value) noexcept { roll_ = value; }
    double GetTurnTable() const noexcept { return turnTable_; }
    void SetTurnTable(double value) noexcept { turnTable_ = value; }

protected:
    KFbxCamera(KFbxSdkManager* manager, const char* name);

private:
    KFbxVector4 upVector_{0.0, 1.0, 0.0, 0.0};
    double roll_ = 0.0;
    double turnTable_ = 0.0;
};

class MORVEX_EXPORT KFbxDeformer : public KFbxPlug {
public:
    enum EDeformerType : int { eUNIDENTIFIED = 0, eSKIN, eVERTEX_CACHE };
    static KFbxDeformer* Create(KFbxSdkManager* manager, const char* name,
                                int type = eUNIDENTIFIED);
    virtual EDeformerType GetDeformerType() const noexcept { return type_; }

protected:
    KFbxDeformer(KFbxSdkManager* manager, const char* name, EDeformerType type);
    ~KFbxDeformer() override;

private:
    friend class KFbxMesh;
    EDeformerType type_;
    KFbxMesh* owner_ = nullptr;
};

// --- layers -------------------------------------------------------------------

class MORVEX_EXPORT KFbxLayerElement {
public:
    enum EMappingMode : int {
        eNONE = 0, eBY_CONTROL_POINT, eBY_POLYGON_VERTEX, eBY_POLYGON, eBY_EDGE, eALL_SAME
    };
    enum EReferenceMode : int { eDIRECT = 0, eINDEX, eINDEX_TO_DIRECT };
    enum ELayerElementType : int { eUNDEFINED = 0, eNORMAL, eMATERIAL, eDIFFUSE_TEXTURES };

    // Any int is accepted: values outside the enumerations are "other".
    EMappingMode GetMappingMode() const noexcept { return mappingMode_; }
    void SetMappingMode(EMappingMode mode) noexcept { mappingMode_ = mode; }
    EReferenceMode GetReferenceMode() const noexcept { return referenceMode_; }
    void SetReferenceMode(EReferenceMode mode) noexcept { referenceMode_ = mode; }

private:
    EMappingMode mappingMode_ = eNONE;
    EReferenceMode referenceMode_ = eDIRECT;
};

// A UV set: its UVs (the direct array) and, for indexed sets, one UV index
// per polygon vertex (the index array).
class MORVEX_EXPORT KFbxLayerElementUV : public KFbxLayerElement {
public:
    std::vector<KFbxVector2>& GetDirectArray() noexcept { return direct_; }
    const std::vector<KFbxVector2>& GetDirectArray() const noexcept { return direct_; }
    std::vector<int>& GetIndexArray() noexcept { return index_; }
    const std::vector<int>& GetIndexArray() const noexcept { return index_; }

private:
    std::vector<KFbxVector2> direct_;
    std::vector<int> index_;
};

// A normal array, read by position.
class MORVEX_EXPORT KFbxLayerElementNormal : public KFbxLayerElement {
public:
    std::vector<KFbxVector4>& GetDirectArray() noexcept { return direct_; }
    const std::vector<KFbxVector4>& GetDirectArray() const noexcept { return direct_; }

private:
    std::vector<KFbxVector4> direct_;
};

// One layer of a mesh: its diffuse UV set and its normal array, each optional
// and owned by the layer.
class MORVEX_EXPORT KFbxLayer {
public:
    // The UV set of the channel; only eDIFFUSE_TEXTURES holds one.
    KFbxLayerElementUV* GetUVs(
        KFbxLayerElement::ELayerElementType type = KFbxLayerElement::eDIFFUSE_TEXTURES) const noexcept;
    KFbxLayerElementUV* GetDiffuseUV() const noexcept { return diffuseUV_.get(); }
    // Creates (or answers) the diffuse UV set.
    KFbxLayerElementUV* CreateDiffuseUV();
    KFbxLayerElementNormal* GetNormals() const noexcept { return normals_.get(); }
    // Creates (or answers) the normal array.
    KFbxLayerElementNormal* CreateNormals();

private:
    std::unique_ptr<KFbxLayerElementUV> diffuseUV_;
    std::unique_ptr<KFbxLayerElementNormal> normals_;
};

// --- the mesh -------------------------------------------------------------------

// A polygon mesh: control points, polygons as lists of control-point indices,
// layers, shapes (counted only) and deformers. Plays the parts of the
// geometry, geometry-base and layer-container classes of the original SDK.
class MORVEX_EXPORT KFbxMesh : public KFbxNodeAttribute {
public:
    static KFbxMesh* Create(KFbxSdkManager* manager, const char* name);
    EAttributeType GetAttributeType() const noexcept override { return eMESH; }

    // Control points.
    int GetControlPointsCount() const noexcept;
    KFbxVector4* GetControlPoints() noexcept;  // null when there are none
    void InitControlPoints(int count);          // count points at (0, 0, 0, 0)
    // count points copied from points (none for null or count <= 0); none
    // when memory runs out.
    void SetControlPoints(const KFbxVector4* points, int count);
    // count points, point i being pointAt(i), each asked once, in order, and
    // written once (none for count <= 0). False, no points, when memory runs
    // out; an exception of pointAt passes through, no points then.
    template <class PointAt>
    bool SetControlPointsFrom(int count, PointAt&& pointAt);
    void SetControlPointAt(const KFbxVector4& point, int index);  // ignored out of range

    // Polygons. A polygon is built with BeginPolygon, AddPolygon per corner
    // (any int, checked by the readers below, not here) and EndPolygon.
    // A polygon without corners is dropped; BeginPolygon while a polygon is
    // open ends it first. A polygon whose corners do not fit in memory is
    // dropped as a whole.
    void BeginPolygon();
    void AddPolygon(int controlPointIndex);
    void EndPolygon();
    // Adds polygons polygons with corners corners in all at once, as
    // BeginPolygon, AddPolygon and EndPolygon would: sizeAt(p) is the size of
    // polygon p and cornerAt(i) corner i, each asked once, in order. False
    // (nothing changed) when a polygon is open, a count is negative, a size
    // is below 1, the sizes do not add up to corners or memory runs out; an
    // exception of sizeAt or cornerAt passes through, nothing changed.
    template <class SizeAt, class CornerAt>
    bool AddPolygons(int polygons, int corners, SizeAt&& sizeAt, CornerAt&& cornerAt);
    int GetPolygonCount() const noexcept;
    int GetPolygonSize(int polygon) const noexcept;         // -1 out of range
    int GetPolygonVertexCount() const noexcept;             // corners of all polygons
    int* GetPolygonVertices() noexcept;                     // null when there are none
    int GetPolygonVertexIndex(int polygon) const noexcept;  // its first corner; -1 out of range
    // The control-point index of corner c of polygon p; -1 when there is no
    // such corner.
    int GetPolygonVertex(int polygon, int corner) const noexcept;
    // True when every polygon has exactly three corners, and without polygons.
    bool IsTriangleMesh() const noexcept;
    // The size that every polygon has; 0 when sizes differ or there are no
    // polygons.
    int GetUniformPolygonSize() const noexcept;
    // Removes every polygon that names one control point twice; answers how
    // many were removed. Layer entries mapped per polygon vertex (normals,
    // UVs or their index array) go with their corners.
    int RemoveBadPolygons();

    // Layers.
    int GetLayerCount() const noexcept;
    KFbxLayer* GetLayer(int index) const noexcept;  // null out of range
    int CreateLayer();                              // answers the new layer's index, -1 on failure
    // Over all texture channels, the largest number of layers that hold a UV
    // set for one channel.
    int GetUVLayerCount() const noexcept;
    // The UVs of layer 0's UV set for the channel: their number (0 without
    // layer 0 or without the set) and the array (null then).
    int GetTextureUVCount(
        KFbxLayerElement::ELayerElementType type = KFbxLayerElement::eDIFFUSE_TEXTURES) const noexcept;
    const std::vector<KFbxVector2>* GetTextureUV(
        KFbxLayerElement::ELayerElementType type = KFbxLayerElement::eDIFFUSE_TEXTURES) const noexcept;
    // The index-array entry of layer 0's UV set for corner c of polygon p,
    // when the set is mapped per polygon vertex with reference mode
    // index-to-direct and p, c and the position are in range; -1 otherwise.
    int GetTextureUVIndex(int polygon, int corner,
                          KFbxLayerElement::ELayerElementType type =
                              KFbxLayerElement::eDIFFUSE_TEXTURES) const noexcept;
    // Writes into normal the entry of layer 0's normal array at position
    // (first corner of p) + c, whatever its mapping; true when written, false
    // (normal unchanged) when p or c is out of range, there is no normal
    // array, or the position is beyond it.
    bool GetPolygonVertexNormal(int& polygon, int& corner, KFbxVector4& normal) const noexcept;

    // Shapes (counted only) and deformers (owned by the mesh).
    int GetShapeCount() const noexcept { return shapeCount_; }
    void SetShapeCount(int count) noexcept { shapeCount_ = count; }
    int GetDeformerCount() const noexcept;
    KFbxDeformer* GetDeformer(int index) const noexcept;  // null out of range
    int AddDeformer(KFbxDeformer* deformer);              // takes it over; its index, -1 on failure

protected:
    KFbxMesh(KFbxSdkManager* manager, const char* name);
    ~KFbxMesh() override;

private:
    friend class KFbxDeformer;
    int polygonEnd(int polygon) const noexcept;
    // Room for that many control points; false when memory runs out.
    bool reserveControlPoints(std::size_t count) noexcept;
    // Room for that many more polygon starts and corners (the sizes stay);
    // false when memory runs out.
    bool reservePolygons(std::size_t polygons, std::size_t corners) noexcept;

    std::vector<KFbxVector4> controlPoints_;
    std::vector<int> polygonVertices_;  // the corners of the finished polygons, then the open one's
    std::vector<int> polygonStarts_;    // first corner of each finished polygon
    int finishedCorners_ = 0;           // corners of the finished polygons
    bool polygonOpen_ = false;
    bool polygonFailed_ = false;        // a corner of the open polygon did not fit
    std::vector<std::unique_ptr<KFbxLayer>> layers_;
    int shapeCount_ = 0;
    std::vector<KFbxDeformer*> deformers_;
};

template <class PointAt>
bool KFbxMesh::SetControlPointsFrom(int count, PointAt&& pointAt) {
    controlPoints_.clear();
    if (count <= 0) return true;
    if (!reserveControlPoints(static_cast<std::size_t>(count))) return false;
    auto point = [&pointAt](std::size_t i) -> KFbxVector4 { return pointAt(static_cast<int>(i)); };
    appendGenerated(controlPoints_, static_cast<std::size_t>(count), point);
    return true;
}

template <class SizeAt, class CornerAt>
bool KFbxMesh::AddPolygons(int polygons, int corners, SizeAt&& sizeAt, CornerAt&& cornerAt) {
    if (polygonOpen_ || polygons < 0 || corners < 0 || corners > INT_MAX - finishedCorners_) return false;
    const std::size_t firstPolygon = polygonStarts_.size(), firstCorner = polygonVertices_.size();
    const auto undo = [&] {
        polygonStarts_.resize(firstPolygon);
        polygonVertices_.resize(firstCorner);
    };
    if (!reservePolygons(static_cast<std::size_t>(polygons), static_cast<std::size_t>(corners))) return false;
    // Both arrays are appended to straight from the calls, in the room just
    // made; a size that does not fit stops the appending.
    struct Refused {};
    try {
        const int end = finishedCorners_ + corners;
        int at = finishedCorners_;
        auto startAt = [&](std::size_t p) {
            const int size = sizeAt(static_cast<int>(p));
            if (size < 1 || size > end - at) throw Refused{};
            const int start = at;
            at += size;
            return start;
        };
        appendGenerated(polygonStarts_, static_cast<std::size_t>(polygons), startAt);
        if (at != end) {
            undo();
            return false;
        }
        auto corner = [&cornerAt](std::size_t i) -> int { return cornerAt(static_cast<int>(i)); };
        appendGenerated(polygonVertices_, static_cast<std::size_t>(corners), corner);
        finishedCorners_ = end;
        return true;
    } catch (const Refused&) {
        undo();
        return false;
    } catch (...) {
        undo();
        throw;
    }
}

// --- takes ------------------------------------------------------------------------

// An animation curve node: child curve nodes and the keys of its own curve.
class MORVEX_EXPORT KFCurveNode {
public:
    KFCurveNode() = default;
    ~KFCurveNode();  // frees the subtree without recursion
    KFCurveNode(const KFCurveNode&) = delete;
    KFCurveNode& operator=(const KFCurveNode&) = delete;

    int GetCount() const noexcept;          // direct children
    KFCurveNode* Get(int index) noexcept;   // null out of range
    KFCurveNode* Add();                     // a new child; null on failure
    void SetOwnKeyCount(int count) noexcept { ownKeys_ = count; }
    // The keys of its own curve plus those of every curve node below it
    // (without recursion; a sum beyond INT_MAX answers INT_MAX).
    int KeyGetCount(bool recursiveInLayers = false) const noexcept;

private:
    template <class Node>
    friend void freeSubtree(Node* top) noexcept;
    static void deleteLeaf(KFCurveNode* leaf) noexcept;

    std::vector<KFCurveNode*> children_;
    KFCurveNode* parent_ = nullptr;
    std::size_t indexInParent_ = 0;
    int ownKeys_ = 0;
};

class MORVEX_EXPORT KFbxTakeNode {
public:
    explicit KFbxTakeNode(std::string name) : name_(std::move(name)) {}
    const char* GetName() const noexcept { return name_.c_str(); }
    KFCurveNode* GetKFCurveNode() noexcept { return &root_; }

private:
    std::string name_;
    KFCurveNode root_;
};

// --- nodes and the scene ----------------------------------------------------------

class MORVEX_EXPORT KFbxNode : public KFbxPlug {
public:
    enum EPivotSet : int { eSOURCE_SET = 0, eDESTINATION_SET };

    // A node with the default take "Default" as take node 0, no transform.
    static KFbxNode* Create(KFbxSdkManager* manager, const char* name);

    // Tree. AddChild takes the child over; it refuses (false) a null child,
    // one that already has a parent, a scene's root, and this node or one of
    // its ancestors (and answers false when memory runs out).
    int GetChildCount(bool recursive = false) const noexcept;  // direct children
    KFbxNode* GetChild(int index) const noexcept;               // null out of range
    bool AddChild(KFbxNode* child);
    KFbxNode* GetParent() const noexcept { return parent_; }

    // Attributes. AddNodeAttribute takes the attribute over; it refuses a
    // null one and one that already belongs to a node.
    int GetNodeAttributeCount() const noexcept;
    KFbxNodeAttribute* GetNodeAttributeByIndex(int index) const noexcept;  // null out of range
    bool AddNodeAttribute(KFbxNodeAttribute* attribute);

    // Takes. Take node 0 is "Default".
    int GetTakeNodeCount() const noexcept;
    const char* GetTakeNodeName(int index) const noexcept;  // null out of range
    KFbxTakeNode* GetTakeNode(int index) noexcept;          // null out of range
    KFbxTakeNode* CreateTakeNode(const char* name);         // appended; null on failure

    // Transform. The local transform and the default translation T, rotation
    // R (degrees) and scaling S describe the same thing: setting the matrix
    // decomposes it into T, R and S (KFbxXMatrix::ToTRS); setting R or S
    // recomposes the matrix with KFbxXMatrix::FromTRS, setting T its
    // translation row.
    void SetLocalTransform(const KFbxXMatrix& local) noexcept;
    const KFbxXMatrix& GetLocalTransform() const noexcept { return local_; }
    void SetDefaultT(const KFbxVector4& t) noexcept;
    void SetDefaultR(const KFbxVector4& rDegrees) noexcept;
    void SetDefaultS(const KFbxVector4& s) noexcept;
    // Fill elements 0 to 2 of the argument; element 3 is left as it is.
    KFbxVector4& GetDefaultT(KFbxVector4& t) const noexcept;
    KFbxVector4& GetDefaultR(KFbxVector4& r) const noexcept;
    // The product of the local transforms from this node up to the root:
    // local(this) * local(parent) * ... * local(root).
    KFbxXMatrix GetGlobalFromDefaultTake(EPivotSet pivotSet = eSOURCE_SET) const noexcept;

    void Destroy(bool recursive = false, bool dependents = false) override;

protected:
    KFbxNode(KFbxSdkManager* manager, const char* name);
    ~KFbxNode() override;  // frees the subtree without recursion

private:
    friend class KFbxScene;
    friend class KFbxNodeAttribute;
    template <class Node>
    friend void freeSubtree(Node* top) noexcept;
    static void deleteLeaf(KFbxNode* leaf) noexcept;

    KFbxNode* parent_ = nullptr;
    bool sceneRoot_ = false;
    std::vector<KFbxNode*> children_;
    std::vector<KFbxNodeAttribute*> attributes_;
    std::vector<std::unique_ptr<KFbxTakeNode>> takes_;
    KFbxXMatrix local_;
    KFbxVector4 t_, r_, s_{1.0, 1.0, 1.0, 0.0};
};

class MORVEX_EXPORT KFbxScene : public KFbxPlug {
public:
    // An empty scene: a root node and nothing else.
    static KFbxScene* Create(KFbxSdkManager* manager, const char* name);

    KFbxNode* GetRootNode() const noexcept { return root_; }
    int GetCharacterPoseCount() const noexcept { return characterPoseCount_; }
    int GetPoseCount() const noexcept { return poseCount_; }
    void SetPoseCounts(int characterPoses, int poses) noexcept {
        characterPoseCount_ = characterPoses;
        poseCount_ = poses;
    }

protected:
    KFbxScene(KFbxSdkManager* manager, const char* name);
    ~KFbxScene() override;

private:
    KFbxNode* root_ = nullptr;
    int characterPoseCount_ = 0;
    int poseCount_ = 0;
};

}  // namespace morvex::fbx
