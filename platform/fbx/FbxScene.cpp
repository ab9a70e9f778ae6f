/*
 * Builds, edits and tears down a scene tree of nodes, attributes, meshes and curve nodes. Creation
 * turns a failed allocation into null, and each object made on a manager adds to that manager's
 * count until it is destroyed. Objects enter the tree through the Add methods, which set a back
 * pointer to the owner; destructors use it to leave an owner that lives on, and owners clear it
 * before destroying what they hold. A mesh keeps its polygons as one flat corner list plus the
 * first corner of each, so the readers, the layer lookups and the removal of polygons all depend
 * on those two arrays and finishedCorners_ agreeing.
 */
#include "FbxScene.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "../FreshPages.h"
#include "FbxImport.h"

namespace morvex::fbx {

namespace {

// Runs a constructing expression and answers null instead of letting an
// allocation failure escape.
template <class Make>
auto createOrNull(Make make) noexcept -> decltype(make()) {
    try {
        return make();
    } catch (...) {
        // A constructor that throws half way leaves nothing behind: the language destroys the
        // finished bases and members and frees the storage, and ~KFbxPlug gives the manager's
        // count back.
        return nullptr;
    }
}

template <class T>
int countOf(const std::vector<T>& items) noexcept {
    // Counts are answered as int, so a larger size is held at INT_MAX instead of wrapping to a
    // negative number.
    return items.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(items.size());
}

template <class T>
T* itemAt(const std::vector<T*>& items, int index) noexcept {
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // value.
    return index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[index] : nullptr;
}

// Appends item; false when the list is full (counts are ints) or memory
// runs out.
template <class T>
bool appendItem(std::vector<T*>& items, T* item) noexcept {
    if (items.size() >= static_cast<std::size_t>(INT_MAX)) return false;
    try {
        items.push_back(item);
        return true;
    } catch (...) {
        return false;
    }
}

template <class T>
void eraseItem(std::vector<T*>& items, T* item) noexcept {
    const auto at = std::find(items.begin(), items.end(), item);
    // An item that is not in the list is no error. The order of the remaining items is kept, so
    // the indices after the erased one drop by one.
    if (at != items.end()) items.erase(at);
}

}  // namespace

// --- manager ------------------------------------------------------------------

KFbxSdkManager* KFbxSdkManager::CreateKFbxSdkManager() { return new (std::nothrow) KFbxSdkManager(); }

void KFbxSdkManager::Destroy() {
    // The manager holds one share of its own count, and exchange makes sure that it is given up
    // once. Objects still alive keep the manager alive after this; the last of them deletes it.
    if (!destroyRequested_.exchange(true)) objectDestroyed();
}

int KFbxSdkManager::GetLiveObjectCount() const noexcept {
    // The manager's own share is left out while it is still held. With a count of 3 before Destroy
    // the answer is 3 - 1 = 2; after it the count is 2 and the answer is still 2.
    return liveObjects_.load() - (destroyRequested_.load() ? 0 : 1);
}

void KFbxSdkManager::objectCreated() noexcept { liveObjects_.fetch_add(1); }

void KFbxSdkManager::objectDestroyed() noexcept {
    // fetch_sub answers the value before the subtraction, so 1 means that the last share has just
    // gone. The manager may no longer exist when this returns, so callers must not touch it
    // afterwards.
    if (liveObjects_.fetch_sub(1) == 1) delete this;
}

// --- plug -----------------------------------------------------------------------

KFbxPlug::KFbxPlug(KFbxSdkManager* manager, const char* name)
    : manager_(manager), name_(name ? name : "") {
    // Counted only after the name has been copied: if that copy throws, ~KFbxPlug does not run,
    // and a count taken earlier would never be given back.
    if (manager_) manager_->objectCreated();
}

KFbxPlug::~KFbxPlug() {
    // This base destructor runs after those of the derived classes, so the manager outlives the
    // teardown of all that the object owns.
    if (manager_) manager_->objectDestroyed();
}

// The object must come from new, as the Create functions make it. The destructor is virtual, so
// deleting through the base also runs the derived cleanup.
void KFbxPlug::Destroy(bool, bool) { delete this; }

void KFbxPlug::SetName(const char* name) noexcept {
    try {
        name_ = name ? name : "";
    } catch (...) {
    }
}

// --- attributes -------------------------------------------------------------------

KFbxNodeAttribute::KFbxNodeAttribute(KFbxSdkManager* manager, const char* name, EAttributeType type)
    : KFbxPlug(manager, name), type_(type) {}

KFbxNodeAttribute::~KFbxNodeAttribute() {
    // node_ is still set only when the attribute is destroyed on its own. A node that is going
    // away clears it first and does the walking of its list itself.
    if (node_) eraseItem(node_->attributes_, this);
}

KFbxNodeAttribute* KFbxNodeAttribute::Create(KFbxSdkManager* manager, const char* name, int type) {
    // These kinds have classes with data of their own, so a plain attribute that reports one of
    // them is refused.
    if (type == eSKELETON || type == eMESH || type == eCAMERA) return nullptr;
    return createOrNull(
        [&] { return new KFbxNodeAttribute(manager, name, static_cast<EAttributeType>(type)); });
}

KFbxSkeleton::KFbxSkeleton(KFbxSdkManager* manager, const char* name)
    : KFbxNodeAttribute(manager, name, eSKELETON) {}

KFbxSkeleton* KFbxSkeleton::Create(KFbxSdkManager* manager, const char* name) {
    return createOrNull([&] { return new KFbxSkeleton(manager, name); });
}

KFbxCamera::KFbxCamera(KFbxSdkManager* manager, const char* name)
    : KFbxNodeAttribute(manager, name, eCAMERA) {}

KFbxCamera* KFbxCamera::Create(KFbxSdkManager* manager, const char* name) {
    return createOrNull([&] { return new KFbxCamera(manager, name); });
}

KFbxVector4 KFbxCamera::GetPosition() const noexcept {
    KFbxVector4 position;
    // This is the translation relative to the node's parent, not a position in the scene.
    // GetDefaultT writes elements 0 to 2 only, so element 3 stays at the 0 it was constructed
    // with.
    if (GetNode()) GetNode()->GetDefaultT(position);
    return position;
}

KFbxDeformer::KFbxDeformer(KFbxSdkManager* manager, const char* name, EDeformerType type)
    : KFbxPlug(manager, name), type_(type) {}

KFbxDeformer::~KFbxDeformer() {
    if (owner_) eraseItem(owner_->deformers_, this);
}

KFbxDeformer* KFbxDeformer::Create(KFbxSdkManager* manager, const char* name, int type) {
    return createOrNull([&] { return new KFbxDeformer(manager, name, static_cast<EDeformerType>(type)); });
}

// --- layers -------------------------------------------------------------------------

KFbxLayerElementUV* KFbxLayer::GetUVs(KFbxLayerElement::ELayerElementType type) const noexcept {
    return type == KFbxLayerElement::eDIFFUSE_TEXTURES ? diffuseUV_.get() : nullptr;
}

KFbxLayerElementUV* KFbxLayer::CreateDiffuseUV() {
    // An existing set is kept with its contents. After a failed allocation the pointer stays null,
    // so a later call tries again.
    if (!diffuseUV_) diffuseUV_.reset(new (std::nothrow) KFbxLayerElementUV());
    return diffuseUV_.get();
}

KFbxLayerElementNormal* KFbxLayer::CreateNormals() {
    if (!normals_) normals_.reset(new (std::nothrow) KFbxLayerElementNormal());
    return normals_.get();
}

// --- mesh -------------------------------------------------------------------------------

KFbxMesh::KFbxMesh(KFbxSdkManager* manager, const char* name) : KFbxNodeAttribute(manager, name, eMESH) {}

KFbxMesh::~KFbxMesh() {
    for (KFbxDeformer* deformer : deformers_) {
        // Clearing the owner first keeps ~KFbxDeformer from erasing itself out of deformers_,
        // which would invalidate this loop's iterators.
        deformer->owner_ = nullptr;
        deformer->Destroy();
    }
}

KFbxMesh* KFbxMesh::Create(KFbxSdkManager* manager, const char* name) {
    return createOrNull([&] { return new KFbxMesh(manager, name); });
}

int KFbxMesh::GetControlPointsCount() const noexcept { return countOf(controlPoints_); }

KFbxVector4* KFbxMesh::GetControlPoints() noexcept {
    return controlPoints_.empty() ? nullptr : controlPoints_.data();
}

void KFbxMesh::InitControlPoints(int count) {
    // Emptied first so that no earlier point survives with its old coordinates. A negative count
    // is taken as 0.
    controlPoints_.clear();
    try {
        resizeWithPages(controlPoints_, static_cast<std::size_t>(std::max(count, 0)));
    } catch (...) {
        controlPoints_.clear();
    }
}

void KFbxMesh::SetControlPoints(const KFbxVector4* points, int count) {
    // The old points go before the new ones are read, so points must not lead into this mesh's own
    // array, such as the result of GetControlPoints.
    controlPoints_.clear();
    if (!points || count <= 0) return;
    try {
        assignWithPages(controlPoints_, points, static_cast<std::size_t>(count));
    } catch (...) {
        controlPoints_.clear();
    }
}

void KFbxMesh::SetControlPointAt(const KFbxVector4& point, int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < controlPoints_.size()) controlPoints_[index] = point;
}

void KFbxMesh::BeginPolygon() {
    if (polygonOpen_) EndPolygon();
    polygonOpen_ = true;
    polygonFailed_ = false;
}

void KFbxMesh::AddPolygon(int controlPointIndex) {
    if (!polygonOpen_ || polygonFailed_) return;
    try {
        // Corner positions are ints, so a full list is treated like exhausted memory and takes the
        // same path below.
        if (polygonVertices_.size() >= static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
        polygonVertices_.push_back(controlPointIndex);
    } catch (...) {
        // Later corners of this polygon are now ignored and EndPolygon drops it whole; otherwise
        // it would be stored with a corner missing.
        polygonFailed_ = true;
    }
}

void KFbxMesh::EndPolygon() {
    if (!polygonOpen_) return;
    polygonOpen_ = false;
    const std::size_t finished = static_cast<std::size_t>(finishedCorners_);
    // Corners past finishedCorners_ belong to the open polygon. With 6 finished and 9 stored, the
    // start 6 is appended and finishedCorners_ becomes 9. With no new corners nothing is stored,
    // so every finished polygon has at least one corner.
    if (!polygonFailed_ && polygonVertices_.size() > finished) {
        try {
            // This step can throw, so it comes before finishedCorners_ moves; after a failure the
            // old total still tells where to cut.
            polygonStarts_.push_back(finishedCorners_);
            finishedCorners_ = static_cast<int>(polygonVertices_.size());
            return;
        } catch (...) {
        }
    }
    // Reached for an empty or failed polygon: its corners are cut off again. Shrinking needs no
    // memory.
    polygonVertices_.resize(finished);
}

bool KFbxMesh::reserveControlPoints(std::size_t count) noexcept {
    try {
        reserveWithPages(controlPoints_, count);
        return true;
    } catch (...) {
        return false;
    }
}

bool KFbxMesh::reservePolygons(std::size_t polygons, std::size_t corners) noexcept {
    try {
        reserveWithPages(polygonStarts_, polygonStarts_.size() + polygons);
        reserveWithPages(polygonVertices_, polygonVertices_.size() + corners);
        return true;
    } catch (...) {
        return false;
    }
}

int KFbxMesh::GetPolygonCount() const noexcept { return countOf(polygonStarts_); }

int KFbxMesh::polygonEnd(int polygon) const noexcept {
    // A polygon ends where the next one starts, and the last ends at finishedCorners_, which
    // leaves out the corners of an open polygon. Starts {0, 3} with 7 finished corners give the
    // ends 3 and 7. The polygon must be in range; callers check that.
    return static_cast<std::size_t>(polygon) + 1 < polygonStarts_.size() ? polygonStarts_[polygon + 1]
                                                                        : finishedCorners_;
}

int KFbxMesh::GetPolygonSize(int polygon) const noexcept {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return polygonEnd(polygon) - polygonStarts_[polygon];
}

int KFbxMesh::GetPolygonVertexCount() const noexcept { return finishedCorners_; }

int* KFbxMesh::GetPolygonVertices() noexcept {
    // Tests the finished corners, not the vector, which may already hold corners of an open
    // polygon.
    return finishedCorners_ == 0 ? nullptr : polygonVertices_.data();
}

int KFbxMesh::GetPolygonVertexIndex(int polygon) const noexcept {
    return polygon >= 0 && polygon < GetPolygonCount() ? polygonStarts_[polygon] : -1;
}

int KFbxMesh::GetPolygonVertex(int polygon, int corner) const noexcept {
    const int size = GetPolygonSize(polygon);
    // For a polygon out of range size is -1, so any corner that is not negative fails the second
    // test and polygonStarts_ is never read with a bad index.
    if (corner < 0 || corner >= size) return -1;
    return polygonVertices_[static_cast<std::size_t>(polygonStarts_[polygon]) + corner];
}

bool KFbxMesh::IsTriangleMesh() const noexcept {
    const int count = GetPolygonCount();
    // A mesh without polygons needs its own test, because its uniform size is 0 and not 3.
    return count == 0 || GetUniformPolygonSize() == 3;
}

int KFbxMesh::GetUniformPolygonSize() const noexcept {
    const int count = GetPolygonCount();
    if (count == 0) return 0;
    // Straight over the starts, the differences or'ed together without a
    // branch per polygon: this runs over every polygon of each mesh a load
    // dumps or converts.
    const int* starts = polygonStarts_.data();
    const int size = polygonEnd(0) - starts[0];
    // The last polygon has no following start, so it is measured against finishedCorners_. Starts
    // {0, 3, 6} with 10 finished corners give size 3 and 10 - 6 - 3 = 1 here, so the answer is 0.
    unsigned differs = static_cast<unsigned>(finishedCorners_ - starts[count - 1] - size);
    // Or keeps any bit once it is set, while a plain sum could let a polygon that is too large
    // cancel one that is too small.
    for (int p = 1; p < count; ++p) differs |= static_cast<unsigned>(starts[p] - starts[p - 1] - size);
    return differs == 0 ? size : 0;
}

namespace {

// True when two of the corners are equal. Small polygons are compared pair
// by pair, larger ones sorted in scratch (pair by pair if it does not fit).
bool repeatsCorner(const int* corners, int count, std::vector<int>& scratch) noexcept {
    // Triangles, most polygons after triangulation, without a loop.
    if (count == 3) return corners[0] == corners[1] || corners[0] == corners[2] || corners[1] == corners[2];
    // Comparing pairs grows with the square of the count: 16 corners take at most 120 comparisons.
    // Beyond that a copy is sorted, which brings equal values side by side and leaves the mesh's
    // corner order alone.
    if (count > 16) {
        try {
            scratch.assign(corners, corners + count);
            std::sort(scratch.begin(), scratch.end());
            return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
        } catch (...) {
        }
    }
    // Also the way out when the scratch copy could not be made: slower, with the same answer.
    // Polygons of one corner fall through to false.
    for (int i = 1; i < count; ++i)
        for (int j = 0; j < i; ++j)
            if (corners[i] == corners[j]) return true;
    return false;
}

// Keeps the entries of the polygons that stay. starts holds every polygon's
// first corner, as -1 - start for a polygon that goes.
template <class T>
void keepCornersOf(std::vector<T>& entries, const std::vector<int>& starts, int corners) {
    // Compacts in place: write never passes i, so no entry is overwritten before it is read.
    // Starts {0, -4, 6} with 9 corners mean that the middle polygon, from 3 to 6, goes; entries 0
    // to 2 and 6 to 8 end up in places 0 to 5.
    std::size_t write = 0;
    const std::size_t count = starts.size();
    for (std::size_t p = 0; p < count; ++p) {
        const bool goes = starts[p] < 0;
        const std::size_t begin = static_cast<std::size_t>(goes ? -1 - starts[p] : starts[p]);
        std::size_t end = static_cast<std::size_t>(corners);
        if (p + 1 < count) end = static_cast<std::size_t>(starts[p + 1] < 0 ? -1 - starts[p + 1] : starts[p + 1]);
        // An array shorter than the mesh ends early. If begin lies beyond its end, the copy loop
        // below does not run.
        end = std::min(end, entries.size());
        if (goes) continue;
        for (std::size_t i = begin; i < end; ++i) entries[write++] = entries[i];
    }
    // Entries beyond the corners (an array longer than the mesh) stay after
    // those kept.
    for (std::size_t i = static_cast<std::size_t>(corners); i < entries.size(); ++i) entries[write++] = entries[i];
    entries.resize(write);
}

}  // namespace

int KFbxMesh::RemoveBadPolygons() {
    // Works in passes: mark the polygons that go, compact the layer arrays and corners by those
    // marks, then rebuild the starts. polygonStarts_ and finishedCorners_ must keep describing the
    // old layout until the last compaction is done.
    std::vector<int> scratch;
    const int count = GetPolygonCount();
    int removed = 0;
    // Straight over the arrays: a converted mesh's polygons are all looked at.
    int* const starts = polygonStarts_.data();
    const int* const vertices = polygonVertices_.data();
    for (int p = 0; p < count; ++p) {
        const int begin = starts[p];
        const int end = p + 1 < count ? starts[p + 1] : finishedCorners_;
        if (repeatsCorner(vertices + begin, end - begin, scratch)) {
            // The mark keeps the start readable, as -1 - mark gives it back. Plain negation would
            // not do, since a first polygon starts at 0; here it becomes -1. Only entry p changes,
            // so the next polygon's bounds are still unmarked when read.
            starts[p] = -1 - begin;
            ++removed;
        }
    }
    if (removed == 0) return 0;
    // polygonEnd reads the marks, so the corners go last.
    for (const auto& layer : layers_) {
        if (KFbxLayerElementUV* uv = layer->GetDiffuseUV();
            uv && uv->GetMappingMode() == KFbxLayerElement::eBY_POLYGON_VERTEX) {
            // A direct set has one UV per corner, so the UVs themselves go. Otherwise the index
            // array runs along the corners; the UVs stay, which keeps the remaining indices valid.
            if (uv->GetReferenceMode() == KFbxLayerElement::eDIRECT)
                keepCornersOf(uv->GetDirectArray(), polygonStarts_, finishedCorners_);
            else
                keepCornersOf(uv->GetIndexArray(), polygonStarts_, finishedCorners_);
        }
        if (KFbxLayerElementNormal* normals = layer->GetNormals();
            normals && normals->GetMappingMode() == KFbxLayerElement::eBY_POLYGON_VERTEX)
            keepCornersOf(normals->GetDirectArray(), polygonStarts_, finishedCorners_);
    }
    // Corners of a polygon still open lie beyond finishedCorners_ and move down behind those kept,
    // so it can be continued afterwards.
    keepCornersOf(polygonVertices_, polygonStarts_, finishedCorners_);
    std::size_t write = 0;
    int next = 0;
    for (int p = 0; p < count; ++p) {
        const int mark = polygonStarts_[p];
        const int begin = mark < 0 ? -1 - mark : mark;
        const int end = p + 1 < count ? (polygonStarts_[p + 1] < 0 ? -1 - polygonStarts_[p + 1]
                                                                   : polygonStarts_[p + 1])
                                      : finishedCorners_;
        if (mark < 0) continue;
        // write is at most p and entry p + 1 has already been read, so no mark is lost. Marks {0,
        // -4, 6} with 9 corners become the starts {0, 3}, and next ends at 6.
        polygonStarts_[write++] = next;
        next += end - begin;
    }
    polygonStarts_.resize(write);
    finishedCorners_ = next;
    return removed;
}

int KFbxMesh::GetLayerCount() const noexcept { return countOf(layers_); }

KFbxLayer* KFbxMesh::GetLayer(int index) const noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < layers_.size() ? layers_[index].get() : nullptr;
}

int KFbxMesh::CreateLayer() {
    try {
        if (layers_.size() >= static_cast<std::size_t>(INT_MAX)) return -1;
        // Layers are held by pointer, so a KFbxLayer obtained earlier stays where it is when the
        // vector grows.
        layers_.push_back(std::make_unique<KFbxLayer>());
        return static_cast<int>(layers_.size() - 1);
    } catch (...) {
        return -1;
    }
}

int KFbxMesh::GetUVLayerCount() const noexcept {
    // The diffuse channel is the only one that holds UV sets here.
    int count = 0;
    for (const auto& layer : layers_)
        if (layer->GetDiffuseUV()) ++count;
    return count;
}

int KFbxMesh::GetTextureUVCount(KFbxLayerElement::ELayerElementType type) const noexcept {
    const std::vector<KFbxVector2>* uvs = GetTextureUV(type);
    return uvs ? countOf(*uvs) : 0;
}

const std::vector<KFbxVector2>* KFbxMesh::GetTextureUV(KFbxLayerElement::ELayerElementType type) const noexcept {
    const KFbxLayer* layer = GetLayer(0);
    const KFbxLayerElementUV* uv = layer ? layer->GetUVs(type) : nullptr;
    // The array is answered whatever the mapping or reference mode, so GetTextureUVCount tells the
    // number of UVs, not of corners. The pointer leads into the layer's own data.
    return uv ? &uv->GetDirectArray() : nullptr;
}

int KFbxMesh::GetTextureUVIndex(int polygon, int corner, KFbxLayerElement::ELayerElementType type) const noexcept {
    const KFbxLayer* layer = GetLayer(0);
    const KFbxLayerElementUV* uv = layer ? layer->GetUVs(type) : nullptr;
    if (!uv || uv->GetMappingMode() != KFbxLayerElement::eBY_POLYGON_VERTEX ||
        uv->GetReferenceMode() != KFbxLayerElement::eINDEX_TO_DIRECT)
        return -1;
    if (corner < 0 || corner >= GetPolygonSize(polygon)) return -1;
    const std::size_t position = static_cast<std::size_t>(polygonStarts_[polygon]) + corner;
    const std::vector<int>& indices = uv->GetIndexArray();
    // The position runs over the corners of the whole mesh: a polygon starting at 6 has its corner
    // 2 at 8. The entry is returned as stored, without a check against the number of UVs.
    return position < indices.size() ? indices[position] : -1;
}

bool KFbxMesh::GetPolygonVertexNormal(int& polygon, int& corner, KFbxVector4& normal) const noexcept {
    // Both arguments are references but are only read. The size is -1 for a polygon out of range,
    // which ends the call here.
    if (corner < 0 || corner >= GetPolygonSize(polygon)) return false;
    const KFbxLayer* layer = GetLayer(0);
    const KFbxLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    if (!normals) return false;
    const std::size_t position = static_cast<std::size_t>(polygonStarts_[polygon]) + corner;
    if (position >= normals->GetDirectArray().size()) return false;
    normal = normals->GetDirectArray()[position];
    return true;
}

int KFbxMesh::GetDeformerCount() const noexcept { return countOf(deformers_); }

KFbxDeformer* KFbxMesh::GetDeformer(int index) const noexcept { return itemAt(deformers_, index); }

int KFbxMesh::AddDeformer(KFbxDeformer* deformer) {
    // Appending is tried last and the owner is set only after it succeeds, so a refused deformer
    // still belongs to the caller. One that already has an owner is refused, or two meshes would
    // destroy it.
    if (!deformer || deformer->owner_ || !appendItem(deformers_, deformer)) return -1;
    deformer->owner_ = this;
    return static_cast<int>(deformers_.size() - 1);
}

// --- curve nodes -----------------------------------------------------------------------

// Deletes the deepest last child again and again, climbing back up through
// the parents, so that no destructor runs inside another one's subtree walk.
template <class Node>
void freeSubtree(Node* top) noexcept {
    // For a chain top, A, B the walk goes down to A, deletes B, climbs back to top and deletes A.
    // Top itself is left to its own destructor. Each deleted node is childless, so the call made
    // by its destructor returns at once and the stack stays flat at any depth.
    Node* current = top;
    while (true) {
        if (current->children_.empty()) {
            if (current == top) return;
            current = current->parent_;
            continue;
        }
        Node* last = current->children_.back();
        if (!last->children_.empty()) {
            current = last;
            continue;
        }
        current->children_.pop_back();
        // Without a parent, ~KFbxNode skips its search through the parent's list, from which the
        // node has just been taken.
        last->parent_ = nullptr;
        Node::deleteLeaf(last);
    }
}

KFCurveNode::~KFCurveNode() { freeSubtree(this); }

void KFCurveNode::deleteLeaf(KFCurveNode* leaf) noexcept { delete leaf; }

int KFCurveNode::GetCount() const noexcept { return countOf(children_); }

KFCurveNode* KFCurveNode::Get(int index) noexcept { return itemAt(children_, index); }

KFCurveNode* KFCurveNode::Add() {
    KFCurveNode* child = new (std::nothrow) KFCurveNode();
    if (!child) return nullptr;
    if (!appendItem(children_, child)) {
        delete child;
        return nullptr;
    }
    child->parent_ = this;
    // Children are appended at the back and removed from the back only, so this index stays right
    // for the child's whole life.
    child->indexInParent_ = children_.size() - 1;
    return child;
}

int KFCurveNode::KeyGetCount(bool) const noexcept {
    // Pre-order walk through the parent links.
    long long sum = 0;
    const KFCurveNode* current = this;
    while (current) {
        // Held at INT_MAX after each addition, so large counts cannot build up past the int range.
        sum = std::min<long long>(sum + current->ownKeys_, INT_MAX);
        if (!current->children_.empty()) {
            current = current->children_.front();
            continue;
        }
        const KFCurveNode* next = nullptr;
        // Climbs until some ancestor has a next sibling. Stopping at this keeps the walk from
        // running on into siblings when it was started on an inner curve node; next then stays
        // null and the outer loop ends.
        while (current != this && !next) {
            const KFCurveNode* parent = current->parent_;
            const std::size_t sibling = current->indexInParent_ + 1;
            if (sibling < parent->children_.size())
                next = parent->children_[sibling];
            else
                current = parent;
        }
        current = next;
    }
    // SetOwnKeyCount accepts negative counts, so the lower end needs a bound too before the cast.
    return static_cast<int>(std::max<long long>(sum, INT_MIN));
}

// --- nodes ---------------------------------------------------------------------------------

KFbxNode::KFbxNode(KFbxSdkManager* manager, const char* name) : KFbxPlug(manager, name) {
    takes_.push_back(std::make_unique<KFbxTakeNode>("Default"));
}

KFbxNode::~KFbxNode() {
    freeSubtree(this);
    for (KFbxNodeAttribute* attribute : attributes_) {
        // As with a mesh's deformers, the link is cut first so that the attribute does not erase
        // itself from the list being walked.
        attribute->node_ = nullptr;
        attribute->Destroy();
    }
    // Matters for a node destroyed on its own; one deleted by freeSubtree has lost its parent link
    // already.
    if (parent_) eraseItem(parent_->children_, this);
}

// Deletes directly, past the root check in Destroy. AddChild refuses scene roots, so none can turn
// up below another node.
void KFbxNode::deleteLeaf(KFbxNode* leaf) noexcept { delete leaf; }

KFbxNode* KFbxNode::Create(KFbxSdkManager* manager, const char* name) {
    return createOrNull([&] { return new KFbxNode(manager, name); });
}

void KFbxNode::Destroy(bool recursive, bool dependents) {
    // A scene root ignores the call, because its scene still points to it; ~KFbxScene lifts the
    // flag first.
    if (!sceneRoot_) KFbxPlug::Destroy(recursive, dependents);
}

int KFbxNode::GetChildCount(bool) const noexcept { return countOf(children_); }

KFbxNode* KFbxNode::GetChild(int index) const noexcept { return itemAt(children_, index); }

bool KFbxNode::AddChild(KFbxNode* child) {
    // One parent per node and no cycles keep this a true tree, on which freeSubtree relies to
    // delete each node once and to come to an end.
    if (!child || child->parent_ || child->sceneRoot_) return false;
    // Only a child with children of its own can be an ancestor, so trees
    // built from the top down never walk up.
    if (child == this) return false;
    if (!child->children_.empty())
        for (const KFbxNode* up = parent_; up; up = up->parent_)
            if (up == child) return false;
    if (!appendItem(children_, child)) return false;
    child->parent_ = this;
    return true;
}

int KFbxNode::GetNodeAttributeCount() const noexcept { return countOf(attributes_); }

KFbxNodeAttribute* KFbxNode::GetNodeAttributeByIndex(int index) const noexcept {
    return itemAt(attributes_, index);
}

bool KFbxNode::AddNodeAttribute(KFbxNodeAttribute* attribute) {
    if (!attribute || attribute->node_ || !appendItem(attributes_, attribute)) return false;
    attribute->node_ = this;
    return true;
}

int KFbxNode::GetTakeNodeCount() const noexcept { return countOf(takes_); }

KFbxTakeNode* KFbxNode::GetTakeNode(int index) noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < takes_.size() ? takes_[index].get() : nullptr;
}

const char* KFbxNode::GetTakeNodeName(int index) const noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < takes_.size() ? takes_[index]->GetName() : nullptr;
}

KFbxTakeNode* KFbxNode::CreateTakeNode(const char* name) {
    if (takes_.size() >= static_cast<std::size_t>(INT_MAX)) return nullptr;
    try {
        // Names are not checked for duplicates, and null becomes "". Earlier take pointers stay
        // valid as the list grows, since each take is allocated separately.
        takes_.push_back(std::make_unique<KFbxTakeNode>(name ? name : ""));
        return takes_.back().get();
    } catch (...) {
        return nullptr;
    }
}

void KFbxNode::SetLocalTransform(const KFbxXMatrix& local) noexcept {
    // The matrix is kept exactly as given and T, R and S are derived from it, so shear survives
    // here even though the three cannot express it.
    local_ = local;
    local_.ToTRS(t_, r_, s_);
}

void KFbxNode::SetDefaultT(const KFbxVector4& t) noexcept {
    // The translation row alone: the rest of the matrix stays exact.
    t_ = KFbxVector4(t.mData[0], t.mData[1], t.mData[2], 0.0);
    local_.mData[12] = t_.mData[0];
    local_.mData[13] = t_.mData[1];
    local_.mData[14] = t_.mData[2];
}

void KFbxNode::SetDefaultR(const KFbxVector4& rDegrees) noexcept {
    r_ = KFbxVector4(rDegrees.mData[0], rDegrees.mData[1], rDegrees.mData[2], 0.0);
    // Rebuilds the whole matrix from T, R and S, so whatever only the matrix held, such as shear,
    // is lost from here on.
    local_ = KFbxXMatrix::FromTRS(t_, r_, s_);
}

void KFbxNode::SetDefaultS(const KFbxVector4& s) noexcept {
    s_ = KFbxVector4(s.mData[0], s.mData[1], s.mData[2], 0.0);
    local_ = KFbxXMatrix::FromTRS(t_, r_, s_);
}

KFbxVector4& KFbxNode::GetDefaultT(KFbxVector4& t) const noexcept {
    for (int i = 0; i < 3; ++i) t.mData[i] = t_.mData[i];
    return t;
}

KFbxVector4& KFbxNode::GetDefaultR(KFbxVector4& r) const noexcept {
    for (int i = 0; i < 3; ++i) r.mData[i] = r_.mData[i];
    return r;
}

KFbxXMatrix KFbxNode::GetGlobalFromDefaultTake(EPivotSet) const noexcept {
    KFbxXMatrix global = local_;
    // Points are row vectors, so each parent is multiplied on the right and applied later. A child
    // moved by (1, 0, 0) under a parent moved by (0, 2, 0) ends at (1, 2, 0). Nothing is cached: a
    // changed ancestor shows at the next call, and the cost grows with the depth.
    for (const KFbxNode* up = parent_; up; up = up->parent_) global = global * up->local_;
    return global;
}

// --- scene -----------------------------------------------------------------------------------

KFbxScene::KFbxScene(KFbxSdkManager* manager, const char* name) : KFbxPlug(manager, name) {
    root_ = KFbxNode::Create(manager, "");
    // Throwing here makes Create answer null, and ~KFbxScene does not run for an unfinished scene,
    // so that destructor can count on having a root.
    if (!root_) throw std::bad_alloc();
    root_->sceneRoot_ = true;
}

KFbxScene::~KFbxScene() {
    // With the flag still set, Destroy would leave the root alone and the whole tree would leak.
    root_->sceneRoot_ = false;
    root_->Destroy();
}

KFbxScene* KFbxScene::Create(KFbxSdkManager* manager, const char* name) {
    return createOrNull([&] { return new KFbxScene(manager, name); });
}

}  // namespace morvex::fbx
