#include "AssimpSceneReader.h"

#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "AssimpInputCheck.h"
#include "AssimpNoFiles.h"
#include "CornerMerge.h"

namespace morvex::fbx {

namespace {

std::string_view textOf(const aiString& s) noexcept {
    return std::string_view(s.data, s.length < MAXLEN ? s.length : MAXLEN - 1);
}

// Assimp's matrices act on column vectors; ours on row vectors.
KFbxXMatrix rowVectorMatrix(const aiMatrix4x4& m) noexcept {
    KFbxXMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mData[4 * r + c] = m[c][r];
    return out;
}

int clampedCount(unsigned count) noexcept { return count > unsigned(INT_MAX) ? INT_MAX : int(count); }

struct Failure {
    const char* text;
};

// What an aiNode became.
struct Placed {
    const aiNode* source;
    KFbxNode* node;
    std::size_t parent;  // index in the walk; the root's is its own
};

class SceneBuilder {
public:
    SceneBuilder(const aiScene& ai, KFbxScene& scene) : ai_(ai), scene_(scene), manager_(scene.GetFbxSdkManager()) {}

    // Faces of one and two corners: not polygons, so left out and counted.
    LeftOutFaces build() {
        placeNodes();
        const bool incomplete = (ai_.mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0;
        // Meshes of a scene flagged incomplete are Assimp's own make-up
        // (a skeleton drawn for a file of cameras or lights): not the file's.
        if (!incomplete)
            for (const Placed& placed : walk_) attachMeshes(placed);
        if (ai_.mNumCameras || ai_.mNumLights || ai_.mNumAnimations || (!incomplete && hasBones())) indexNames();
        attachCamerasAndLights();
        if (!incomplete) attachSkeletons();
        attachNulls();
        addTakes();
        return {points_, lines_};
    }

private:
    template <class T>
    static T* made(T* object) {
        if (!object) throw std::bad_alloc();
        return object;
    }
    void attach(KFbxNode* node, KFbxNodeAttribute* attribute) {
        if (!node->AddNodeAttribute(attribute)) {
            attribute->Destroy();
            throw std::bad_alloc();
        }
    }

    // Pre-order, without recursion; each node of the file becomes one node,
    // its children in their order.
    void placeNodes() {
        KFbxNode* root = scene_.GetRootNode();
        if (!ai_.mRootNode) return;
        walk_.push_back({ai_.mRootNode, root, 0});
        std::unordered_set<const aiNode*> seen{ai_.mRootNode};
        std::vector<std::size_t> pending{0};
        while (!pending.empty()) {
            const std::size_t at = pending.back();
            pending.pop_back();
            preOrder_.push_back(at);
            const Placed placed = walk_[at];
            placed.node->SetName(std::string(textOf(placed.source->mName)).c_str());
            // Assimp's root stands for the file, not for one of its nodes:
            // what its readers put on it (DXF's and COLLADA's turn to Y up,
            // COLLADA's unit) is left out, so that every format gives its
            // points as the file writes them. The root keeps the identity.
            if (at != 0) placed.node->SetLocalTransform(rowVectorMatrix(placed.source->mTransformation));
            if (!placed.source->mChildren) continue;
            const std::size_t first = walk_.size();
            for (unsigned i = 0; i < placed.source->mNumChildren; ++i) {
                const aiNode* child = placed.source->mChildren[i];
                if (!child || !seen.insert(child).second) continue;  // Assimp never shares nodes
                KFbxNode* node = made(KFbxNode::Create(manager_, ""));
                if (!placed.node->AddChild(node)) {
                    node->Destroy();
                    throw std::bad_alloc();
                }
                walk_.push_back({child, node, at});
            }
            for (std::size_t i = walk_.size(); i > first; --i) pending.push_back(i - 1);
        }
    }

    bool hasBones() const noexcept {
        for (unsigned m = 0; m < ai_.mNumMeshes; ++m)
            if (ai_.mMeshes && ai_.mMeshes[m] && ai_.mMeshes[m]->mNumBones && ai_.mMeshes[m]->mBones) return true;
        return false;
    }

    void indexNames() {
        names_.reserve(preOrder_.size());
        for (std::size_t at : preOrder_) names_.emplace(textOf(walk_[at].source->mName), at);
    }

    // The first node of the walk that carries the name, or nothing.
    const Placed* named(const aiString& name) const {
        const auto found = names_.find(textOf(name));
        return found == names_.end() ? nullptr : &walk_[found->second];
    }

    void attachMeshes(const Placed& placed) {
        const aiNode& source = *placed.source;
        if (!source.mMeshes || !ai_.mMeshes) return;
        for (unsigned i = 0; i < source.mNumMeshes; ++i) {
            const unsigned index = source.mMeshes[i];
            if (index >= ai_.mNumMeshes || !ai_.mMeshes[index]) continue;
            const aiMesh& source = *ai_.mMeshes[index];
            KFbxMesh* mesh = made(KFbxMesh::Create(manager_, ""));
            attach(placed.node, mesh);
            fillMesh(source, *mesh);
            // A mesh that bones move has a skin; its morph targets are shapes.
            mesh->SetShapeCount(clampedCount(source.mAnimMeshes ? source.mNumAnimMeshes : 0));
            if (source.mBones && source.mNumBones) {
                KFbxDeformer* skin = made(KFbxDeformer::Create(manager_, "", KFbxDeformer::eSKIN));
                if (mesh->AddDeformer(skin) < 0) {
                    skin->Destroy();
                    throw std::bad_alloc();
                }
            }
        }
    }

    void attachCamerasAndLights() {
        for (unsigned i = 0; ai_.mCameras && i < ai_.mNumCameras; ++i) {
            const aiCamera* camera = ai_.mCameras[i];
            const Placed* placed = camera ? named(camera->mName) : nullptr;
            if (!placed) continue;
            KFbxCamera* attribute = made(KFbxCamera::Create(manager_, ""));
            attribute->SetUpVector(KFbxVector4(camera->mUp.x, camera->mUp.y, camera->mUp.z));
            attach(placed->node, attribute);
        }
        for (unsigned i = 0; ai_.mLights && i < ai_.mNumLights; ++i) {
            const aiLight* light = ai_.mLights[i];
            const Placed* placed = light ? named(light->mName) : nullptr;
            if (placed) attach(placed->node, made(KFbxNodeAttribute::Create(manager_, "", KFbxNodeAttribute::eLIGHT)));
        }
    }

    // One skeleton for every node that a bone names: a root where no node
    // above it is a bone, a limb node otherwise.
    void attachSkeletons() {
        std::vector<char> bone(walk_.size(), 0);
        bool any = false;
        for (unsigned m = 0; ai_.mMeshes && m < ai_.mNumMeshes; ++m) {
            const aiMesh* mesh = ai_.mMeshes[m];
            if (!mesh || !mesh->mBones) continue;
            for (unsigned b = 0; b < mesh->mNumBones; ++b)
                if (const Placed* placed = mesh->mBones[b] ? named(mesh->mBones[b]->mName) : nullptr) {
                    bone[static_cast<std::size_t>(placed - walk_.data())] = 1;
                    any = true;
                }
        }
        if (!any) return;
        std::vector<char> underBone(walk_.size(), 0);
        for (std::size_t at : preOrder_) {
            const std::size_t parent = walk_[at].parent;
            if (at != 0) underBone[at] = underBone[parent] || bone[parent];
            if (!bone[at]) continue;
            KFbxSkeleton* skeleton = made(KFbxSkeleton::Create(manager_, ""));
            skeleton->SetSkeletonType(underBone[at] ? KFbxSkeleton::eLIMB_NODE : KFbxSkeleton::eROOT);
            attach(walk_[at].node, skeleton);
        }
    }

    void attachNulls() {
        for (const Placed& placed : walk_) {
            bool isNull = false;
            const aiMetadata* meta = placed.source->mMetaData;
            if (meta && meta->mKeys && meta->mValues && meta->Get("IsNull", isNull) && isNull)
                attach(placed.node, made(KFbxNodeAttribute::Create(manager_, "", KFbxNodeAttribute::eNULL)));
        }
    }

    // A take per animation that moves the node, with a curve node for each
    // kind of key the channel holds (position, rotation, scaling).
    void addTakes() {
        std::unordered_map<KFbxNode*, unsigned> lastAnimation;
        for (unsigned a = 0; ai_.mAnimations && a < ai_.mNumAnimations; ++a) {
            const aiAnimation* animation = ai_.mAnimations[a];
            if (!animation || !animation->mChannels) continue;
            for (unsigned c = 0; c < animation->mNumChannels; ++c) {
                const aiNodeAnim* channel = animation->mChannels[c];
                const Placed* placed = channel ? named(channel->mNodeName) : nullptr;
                if (!placed) continue;
                KFbxNode* node = placed->node;
                const auto last = lastAnimation.find(node);
                KFbxTakeNode* take = nullptr;
                if (last != lastAnimation.end() && last->second == a) {
                    take = node->GetTakeNode(node->GetTakeNodeCount() - 1);
                } else {
                    take = made(node->CreateTakeNode(std::string(textOf(animation->mName)).c_str()));
                    lastAnimation[node] = a;
                }
                for (unsigned keys : {channel->mNumPositionKeys, channel->mNumRotationKeys, channel->mNumScalingKeys})
                    if (keys) made(take->GetKFCurveNode()->Add())->SetOwnKeyCount(clampedCount(keys));
            }
        }
    }

    // Control points are the distinct corners: corners whose position,
    // normal and UV are equal bit for bit become one point. Normals are
    // kept per control point; UVs per polygon vertex through an index array
    // (the corner's control point) into one UV per control point.
    void fillMesh(const aiMesh& source, KFbxMesh& mesh) {
        mesh.SetName(std::string(textOf(source.mName)).c_str());
        const unsigned vertexCount = source.mVertices ? source.mNumVertices : 0;
        if (vertexCount > unsigned(INT_MAX)) throw Failure{"A mesh has too many vertices"};
        // Polygons: three corners or more, every one naming a vertex.
        const auto isPolygon = [vertexCount](const aiFace& face) {
            if (!face.mIndices || face.mNumIndices < 3) return false;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                if (face.mIndices[k] >= vertexCount) return false;
            return true;
        };
        // A triangle two of whose corners are equal in everything would be
        // one whose control point repeats, which the conversion removes; it is
        // left out here already, so that its corners make no control points
        // beyond the corners that remain (the conversion reads the normals
        // by position).
        const auto sameCorner = [&source](unsigned a, unsigned b) {
            if (a == b) return true;
            const auto same = [](const aiVector3D* stream, unsigned a, unsigned b, std::size_t size) {
                return !stream || std::memcmp(&stream[a], &stream[b], size) == 0;
            };
            return same(source.mVertices, a, b, 12) && same(source.mNormals, a, b, 12) &&
                   same(source.mTextureCoords[0], a, b, 8);
        };
        const auto degenerateTriangle = [&](const aiFace& face) {
            if (face.mNumIndices != 3) return false;
            const unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
            return sameCorner(a, b) || sameCorner(b, c) || sameCorner(a, c);
        };
        const unsigned faceCount = source.mFaces ? source.mNumFaces : 0;
        corners_.clear();
        sizes_.clear();
        for (unsigned f = 0; f < faceCount; ++f) {
            const aiFace& face = source.mFaces[f];
            if (face.mIndices && face.mNumIndices == 1) ++points_;
            if (face.mIndices && face.mNumIndices == 2) ++lines_;
            if (!isPolygon(face) || degenerateTriangle(face)) continue;
            if (corners_.size() + face.mNumIndices > std::size_t(INT_MAX)) throw Failure{"A mesh has too many corners"};
            corners_.insert(corners_.end(), face.mIndices, face.mIndices + face.mNumIndices);
            sizes_.push_back(face.mNumIndices);
        }
        const std::size_t polygons = sizes_.size();
        const std::size_t cornerCount = corners_.size();
        if (cornerCount == 0) return;

        VertexStream streams[3];
        std::size_t streamCount = 0;
        streams[streamCount++] = {source.mVertices, sizeof(float) * 3, sizeof(aiVector3D)};
        if (source.mNormals) streams[streamCount++] = {source.mNormals, sizeof(float) * 3, sizeof(aiVector3D)};
        const aiVector3D* uvs = source.mTextureCoords[0];
        if (uvs) streams[streamCount++] = {uvs, sizeof(float) * 2, sizeof(aiVector3D)};
        remap_.resize(vertexCount);
        firstVertex_.resize(cornerCount < vertexCount ? cornerCount : vertexCount);
        std::size_t pointCount = 0;
        if (!numberDistinctCorners(corners_.data(), cornerCount, vertexCount, streams, streamCount, remap_.data(),
                                   firstVertex_.data(), pointCount))
            throw std::bad_alloc();

        // Each point's values are those of the vertex that first got its
        // number (the others' are the same bits), filled in order.
        mesh.InitControlPoints(static_cast<int>(pointCount));
        if (static_cast<std::size_t>(mesh.GetControlPointsCount()) != pointCount) throw std::bad_alloc();
        KFbxVector4* points = mesh.GetControlPoints();
        for (std::size_t n = 0; n < pointCount; ++n) {
            const aiVector3D& p = source.mVertices[firstVertex_[n]];
            points[n] = KFbxVector4(p.x, p.y, p.z);
        }

        if (!mesh.AddPolygons(
                static_cast<int>(polygons), static_cast<int>(cornerCount),
                [this](int p) { return static_cast<int>(sizes_[static_cast<std::size_t>(p)]); },
                [this](int i) { return static_cast<int>(remap_[corners_[static_cast<std::size_t>(i)]]); }))
            throw std::bad_alloc();

        if (!source.mNormals && !uvs) return;
        const int layerIndex = mesh.CreateLayer();
        KFbxLayer* layer = mesh.GetLayer(layerIndex);
        if (!layer) throw std::bad_alloc();
        if (source.mNormals) {
            KFbxLayerElementNormal* normals = made(layer->CreateNormals());
            normals->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
            normals->SetReferenceMode(KFbxLayerElement::eDIRECT);
            std::vector<KFbxVector4>& direct = normals->GetDirectArray();
            direct.reserve(pointCount);
            for (std::size_t n = 0; n < pointCount; ++n) {
                const aiVector3D& normal = source.mNormals[firstVertex_[n]];
                direct.emplace_back(normal.x, normal.y, normal.z);
            }
        }
        if (uvs) {
            KFbxLayerElementUV* uv = made(layer->CreateDiffuseUV());
            uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
            uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
            std::vector<KFbxVector2>& direct = uv->GetDirectArray();
            direct.reserve(pointCount);
            for (std::size_t n = 0; n < pointCount; ++n) {
                const aiVector3D& at = uvs[firstVertex_[n]];
                direct.emplace_back(at.x, at.y);
            }
            const int* corners = mesh.GetPolygonVertices();
            uv->GetIndexArray().assign(corners, corners + cornerCount);
        }
    }

    const aiScene& ai_;
    KFbxScene& scene_;
    KFbxSdkManager* manager_;
    std::vector<Placed> walk_;
    std::vector<std::size_t> preOrder_;
    std::unordered_map<std::string_view, std::size_t> names_;
    // Scratch of one mesh: kept corners, polygon sizes, numbers, each number's first vertex.
    std::vector<std::uint32_t> corners_, sizes_, remap_, firstVertex_;
    unsigned long long points_ = 0, lines_ = 0;
};

void setError(std::string& error, const char* text) noexcept {
    try {
        error = text;
    } catch (...) {
        error.clear();
    }
}

}  // namespace

bool readSceneWithAssimp(const unsigned char* bytes, std::size_t size, const std::string& name, const char* extension,
                         KFbxScene& scene, LeftOutFaces& leftOut, std::string& error) noexcept {
    try {
        Assimp::Importer importer;
        return readSceneWithAssimp(bytes, size, name, extension, scene, leftOut, error, importer);
    } catch (...) {
        setError(error, "Not enough memory to read the scene");
    }
    return false;
}

bool readSceneWithAssimp(const unsigned char* bytes, std::size_t size, const std::string& name, const char* extension,
                         KFbxScene& scene, LeftOutFaces& leftOut, std::string& error,
                         Assimp::Importer& importer) noexcept {
    try {
        error.clear();
        leftOut = {};
        if (size == 0) {
            setError(error, "The file is empty");
            return false;
        }
        if (const char* reason = assimpMishandles(bytes, size, extension)) {
            setError(error, reason);
            return false;
        }
        configureAssimpImporter(importer);
        const aiScene* ai = importer.ReadFileFromMemory(bytes, size, 0, extension);
        if (!ai) {
            setError(error, importer.GetErrorString());
            return false;
        }
        // Assimp's OBJ reader takes files of any other kind as OBJ files
        // without geometry.
        if (std::strcmp(extension, "obj") == 0 && ai->mNumMeshes == 0) {
            setError(error, "OBJ: no geometry in the file; it may not be an OBJ file");
            return false;
        }
        leftOut = SceneBuilder(*ai, scene).build();
        // Readers that name the root after the file (OBJ) saw the name of
        // the bytes in memory; give it the file's own.
        KFbxNode* root = scene.GetRootNode();
        if (std::strncmp(root->GetName(), AI_MEMORYIO_MAGIC_FILENAME, AI_MEMORYIO_MAGIC_FILENAME_LENGTH) == 0)
            root->SetName(name.c_str());
        return true;
    } catch (const Failure& failure) {
        setError(error, failure.text);
    } catch (...) {
        setError(error, "Not enough memory to read the scene");
    }
    return false;
}

}  // namespace morvex::fbx
