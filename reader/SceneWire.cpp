// The wire form of a scene. Values are in the machine's own byte order (both
// ends are this library on one machine), packed without padding:
//
//   scene:  u32 magic, i32 character poses, i32 poses, then the root node
//           and its subtree in pre-order
//   node:   string name, transform, u32 children, u32 attributes and each
//           attribute, u32 takes (1 or more): take 0 ("Default") as its curve
//           tree, every later take as string name and curve tree
//   transform: u8 form; form 0: 16 f64 of the local matrix, whose ToTRS gives
//           the node's T and R (as SetLocalTransform leaves them); form 1: the
//           matrix and T, R and S (3 f64 each), the matrix being FromTRS of
//           them (as SetDefaultR and SetDefaultS leave it); form 2: T alone,
//           the transform of a node as made (identity, R all +0.0) moved by T
//   curve tree: pre-order, each curve node i32 own keys, u32 children
//   attribute: i32 kind, string name, then for a skeleton i32 type, f64 limb
//           length, f64 limb node size; for a camera 4 f64 up vector, f64
//           roll, f64 turntable; for a mesh the mesh; nothing for other kinds
//   mesh:   reals control points; u32 polygons, u32 corners, u8 sizes (0: u32
//           per polygon, 1: one u32 for all), i32 per corner; u32 layers, each
//           u8 parts (1 normals, 2 UVs), normals as i32 mapping, i32
//           reference, reals, UVs as i32 mapping, i32 reference, reals, u8
//           indices (0: u32 count and i32 each, 1: the mesh's corners);
//           i32 shapes, u32 deformers, each i32 type and string name
//   reals:  u32 count, u8 flags (1: as f32, exact for every value; 2: the
//           last of 4 components left out, all +0.0), then the values
//   string: u32 length, bytes (no zero byte)
//
// The reader takes every byte of the reply once, so that a reply changed by
// its writer while it is read cannot lead the reader outside it.
//
// The scene layer offers no reading of a curve node's own key count nor of a
// node's default scaling: own keys are worked out from the key counts of the
// subtrees, and S is the scaling that gives the matrix back.
#include "SceneWire.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "../platform/FreshPages.h"
#include "../platform/fbx/FbxImport.h"

namespace morvex::fbx {

namespace {

constexpr std::uint32_t kMagic = 0x3157564d;           // "MVW1"
constexpr std::uint32_t kWriterOutOfMemory = 0x4d4f4f57;  // "WOOM": the writer ran out of memory

enum : std::uint8_t { kAsFloats = 1, kNoLastComponent = 2 };
enum : std::uint8_t { kFromMatrix = 0, kFromParts = 1, kAsMade = 2 };
enum : std::uint8_t { kSizesListed = 0, kSizesUniform = 1 };
enum : std::uint8_t { kIndicesListed = 0, kIndicesAreCorners = 1 };
enum : std::uint8_t { kHasNormals = 1, kHasUVs = 2 };

// The least bytes each record takes, for checking counts against the bytes
// left before anything is made.
constexpr std::size_t kMinCurveBytes = 4 + 4;
constexpr std::size_t kMinTakeBytes = 4 + kMinCurveBytes;  // a take after the first
constexpr std::size_t kMinNodeBytes = 4 + 1 + 3 * 8 + 4 + 4 + 4 + kMinCurveBytes;
constexpr std::size_t kMinAttributeBytes = 4 + 4;
constexpr std::size_t kMinDeformerBytes = 4 + 4;

bool sameBits(double a, double b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
constexpr int kDims = static_cast<int>(std::extent<decltype(T::mData)>::value);

// --- what the writer reads off the scene ---------------------------------

struct Transform {
    std::uint8_t form = kFromMatrix;
    KFbxXMatrix local;
    KFbxVector4 t, r, s;
};

// A scaling for row i of FromTRS(t, r, s) that gives the matrix's row back:
// the quotient by the largest rotation entry, or a neighbour of it.
double rowScale(const KFbxXMatrix& local, const KFbxXMatrix& unit, int i, double fromToTRS) noexcept {
    const double* row = local.mData + 4 * i;
    const double* rot = unit.mData + 4 * i;
    int k = 0;
    for (int c = 1; c < 3; ++c)
        if (std::fabs(rot[c]) > std::fabs(rot[k])) k = c;
    const double quotient = row[k] / rot[k];
    const auto fits = [&](double s) {
        for (int c = 0; c < 3; ++c)
            if (!sameBits(s * rot[c], row[c])) return false;
        return true;
    };
    double candidates[] = {quotient, fromToTRS, -quotient, 0.0, 0.0, 0.0, 0.0};
    candidates[3] = std::nextafter(quotient, HUGE_VAL);
    candidates[4] = std::nextafter(quotient, -HUGE_VAL);
    candidates[5] = std::nextafter(candidates[3], HUGE_VAL);
    candidates[6] = std::nextafter(candidates[4], -HUGE_VAL);
    for (const double s : candidates)
        if (fits(s)) return s;
    return quotient;  // no scaling gives the row back; the reader refuses the node
}

Transform transformOf(const KFbxNode& node) noexcept {
    Transform out;
    out.local = node.GetLocalTransform();
    node.GetDefaultT(out.t);
    node.GetDefaultR(out.r);
    KFbxVector4 t, r, s;
    out.local.ToTRS(t, r, s);
    bool derived = true;
    for (int i = 0; i < 3; ++i) derived = derived && sameBits(t.mData[i], out.t.mData[i]) && sameBits(r.mData[i], out.r.mData[i]);
    if (derived) return out;
    bool asMade = true;
    const KFbxXMatrix identity;
    for (int i = 0; i < 12; ++i) asMade = asMade && sameBits(out.local.mData[i], identity.mData[i]);
    for (int i = 0; i < 3; ++i) asMade = asMade && sameBits(out.r.mData[i], 0.0);
    if (asMade && sameBits(out.local.mData[15], 1.0)) {
        out.form = kAsMade;
        return out;
    }
    out.form = kFromParts;
    const KFbxXMatrix unit = KFbxXMatrix::FromTRS(out.t, out.r, KFbxVector4(1.0, 1.0, 1.0));
    for (int i = 0; i < 3; ++i) out.s.mData[i] = rowScale(out.local, unit, i, s.mData[i]);
    return out;
}

// The keys of the curve node's own curve: its count less its children's.
std::int32_t ownKeys(KFCurveNode& curve) noexcept {
    long long own = curve.KeyGetCount();
    for (int i = 0; i < curve.GetCount(); ++i)
        if (KFCurveNode* child = curve.Get(i)) own -= child->KeyGetCount();
    return static_cast<std::int32_t>(own < INT_MIN ? INT_MIN : own > INT_MAX ? INT_MAX : own);
}

std::uint64_t bitsOf(double v) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// True when the double is a float widened, bit for bit (NaN payloads too),
// without a branch: a value beyond float's range, which no finite float
// holds, is converted as FLT_MAX, whose bits differ from its own, and the
// infinities pass by themselves.
bool exactAsFloat(double v) noexcept {
    const double magnitude = std::fabs(v);
    const double convertible = std::copysign(magnitude > FLT_MAX ? double(FLT_MAX) : magnitude, v);
    return (bitsOf(static_cast<float>(convertible)) == bitsOf(v)) | (magnitude == HUGE_VAL);
}

// The arrays are read a block at a time without a test per value, and the
// reading stops at the first block that rules both flags out.
template <class T>
std::uint8_t realFlags(const T* items, std::size_t count) noexcept {
    constexpr std::size_t kBlock = 256;
    bool floats = true, lastZero = kDims<T> == 4;
    for (std::size_t begin = 0; begin < count && (floats || lastZero); begin += kBlock) {
        const std::size_t end = count - begin < kBlock ? count : begin + kBlock;
        unsigned exact = floats, zero = lastZero;
        if (floats)
            for (std::size_t i = begin; i < end; ++i)
                for (const double v : items[i].mData) exact &= exactAsFloat(v);
        if (lastZero)
            for (std::size_t i = begin; i < end; ++i) zero &= bitsOf(items[i].mData[kDims<T> - 1]) == 0;
        floats = exact;
        lastZero = zero;
    }
    return static_cast<std::uint8_t>((floats ? kAsFloats : 0) | (lastZero ? kNoLastComponent : 0));
}

int componentsOf(int dims, std::uint8_t flags) noexcept { return flags & kNoLastComponent ? dims - 1 : dims; }
std::size_t widthOf(std::uint8_t flags) noexcept { return flags & kAsFloats ? 4 : 8; }

// --- the writer, run once to count and once to write ------------------------

class Counter {
public:
    explicit Counter(WireChoices* choices) noexcept : choices_(choices) {}
    unsigned char* reserve(std::size_t n) noexcept {
        size_ += n;
        return nullptr;
    }
    std::size_t size() const noexcept { return size_; }
    // Without room to keep a choice the keeping stops: the writing makes the
    // rest again.
    template <class Choose>
    std::uint8_t choice(Choose&& choose) noexcept {
        const std::uint8_t made = choose();
        try {
            if (choices_) choices_->made.push_back(made);
        } catch (...) {
            choices_ = nullptr;
        }
        return made;
    }

private:
    std::size_t size_ = 0;
    WireChoices* choices_;
};

class Writer {
public:
    // Without choices (or past their end) each one is made again.
    Writer(unsigned char* out, const WireChoices* choices) noexcept : at_(out), choices_(choices) {}
    unsigned char* reserve(std::size_t n) noexcept {
        unsigned char* here = at_;
        at_ += n;
        return here;
    }
    template <class Choose>
    std::uint8_t choice(Choose&& choose) noexcept {
        if (choices_ && next_ < choices_->made.size()) return choices_->made[next_++];
        return choose();
    }

private:
    unsigned char* at_;
    const WireChoices* choices_;
    std::size_t next_ = 0;
};

template <class Out, class T>
void put(Out& out, const T& value) noexcept {
    if (unsigned char* at = out.reserve(sizeof value)) std::memcpy(at, &value, sizeof value);
}

template <class Out>
void putCount(Out& out, int count) noexcept {
    put(out, static_cast<std::uint32_t>(count < 0 ? 0 : count));
}

template <class Out>
void putBytes(Out& out, const void* bytes, std::size_t n) noexcept {
    if (unsigned char* at = out.reserve(n); at && n) std::memcpy(at, bytes, n);
}

template <class Out>
void putString(Out& out, const char* text) noexcept {
    const std::size_t length = std::strlen(text);
    put(out, static_cast<std::uint32_t>(length));
    putBytes(out, text, length);
}

template <class Out, class T>
void putReals(Out& out, const T* items, std::size_t count) noexcept {
    static_assert(sizeof(T) == sizeof(double) * kDims<T>, "vectors are packed doubles");
    const std::uint8_t flags = out.choice([&]() noexcept { return realFlags(items, count); });
    put(out, static_cast<std::uint32_t>(count));
    put(out, flags);
    const int components = componentsOf(kDims<T>, flags);
    unsigned char* at = out.reserve(count * components * widthOf(flags));
    if (!at) return;
    if (flags & kAsFloats) {
        for (std::size_t i = 0; i < count; ++i, at += 4 * components) {
            float values[4];
            for (int c = 0; c < components; ++c) values[c] = static_cast<float>(items[i].mData[c]);
            std::memcpy(at, values, 4 * components);
        }
    } else if (components == kDims<T>) {
        if (count) std::memcpy(at, items, count * sizeof(T));
    } else {
        for (std::size_t i = 0; i < count; ++i, at += 8 * components) std::memcpy(at, items[i].mData, 8 * components);
    }
}

template <class Out, class T>
void putReals(Out& out, const std::vector<T>& items) noexcept {
    putReals(out, items.data(), items.size());
}

template <class Out>
void putMesh(Out& out, KFbxMesh& mesh) noexcept {
    putReals(out, mesh.GetControlPoints(), static_cast<std::size_t>(std::max(mesh.GetControlPointsCount(), 0)));
    const int polygons = mesh.GetPolygonCount();
    const int corners = mesh.GetPolygonVertexCount();
    const int* vertices = mesh.GetPolygonVertices();
    putCount(out, polygons);
    putCount(out, corners);
    const int first = polygons ? mesh.GetPolygonSize(0) : 0;
    const bool uniform =
        out.choice([&]() noexcept { return polygons == 0 || mesh.GetUniformPolygonSize() == first; }) != 0;
    put(out, uniform ? kSizesUniform : kSizesListed);
    if (uniform) {
        putCount(out, first);
    } else {
        for (int p = 0; p < polygons; ++p) putCount(out, mesh.GetPolygonSize(p));
    }
    putBytes(out, vertices, sizeof(int) * static_cast<std::size_t>(vertices ? corners : 0));

    const int layers = mesh.GetLayerCount();
    putCount(out, layers);
    bool cornersUsed = false;
    for (int l = 0; l < layers; ++l) {
        const KFbxLayer* layer = mesh.GetLayer(l);
        const KFbxLayerElementNormal* normals = layer->GetNormals();
        const KFbxLayerElementUV* uvs = layer->GetDiffuseUV();
        put(out, static_cast<std::uint8_t>((normals ? kHasNormals : 0) | (uvs ? kHasUVs : 0)));
        if (normals) {
            put(out, static_cast<std::int32_t>(normals->GetMappingMode()));
            put(out, static_cast<std::int32_t>(normals->GetReferenceMode()));
            putReals(out, normals->GetDirectArray());
        }
        if (uvs) {
            put(out, static_cast<std::int32_t>(uvs->GetMappingMode()));
            put(out, static_cast<std::int32_t>(uvs->GetReferenceMode()));
            putReals(out, uvs->GetDirectArray());
            // One index array per mesh may stand for a copy of the corners, so
            // that a reply's bytes bound what its reader allocates.
            const std::vector<int>& index = uvs->GetIndexArray();
            const std::size_t cornerCount = vertices ? static_cast<std::size_t>(corners) : 0;
            const bool areCorners =
                !cornersUsed && index.size() == cornerCount &&
                (cornerCount == 0 || std::memcmp(index.data(), vertices, sizeof(int) * cornerCount) == 0);
            cornersUsed = cornersUsed || areCorners;
            put(out, areCorners ? kIndicesAreCorners : kIndicesListed);
            if (!areCorners) {
                put(out, static_cast<std::uint32_t>(index.size()));
                putBytes(out, index.data(), sizeof(int) * index.size());
            }
        }
    }
    put(out, static_cast<std::int32_t>(mesh.GetShapeCount()));
    const int deformers = mesh.GetDeformerCount();
    putCount(out, deformers);
    for (int d = 0; d < deformers; ++d) {
        const KFbxDeformer* deformer = mesh.GetDeformer(d);
        put(out, static_cast<std::int32_t>(deformer->GetDeformerType()));
        putString(out, deformer->GetName());
    }
}

// Kinds 3, 4 and 7 belong to the skeleton, mesh and camera classes alone.
template <class Out>
void putAttribute(Out& out, KFbxNodeAttribute& attribute) noexcept {
    const std::int32_t kind = attribute.GetAttributeType();
    put(out, kind);
    putString(out, attribute.GetName());
    if (kind == KFbxNodeAttribute::eSKELETON) {
        const auto& skeleton = static_cast<const KFbxSkeleton&>(attribute);
        put(out, static_cast<std::int32_t>(skeleton.GetSkeletonType()));
        put(out, skeleton.GetLimbLength());
        put(out, skeleton.GetLimbNodeSize());
    } else if (kind == KFbxNodeAttribute::eCAMERA) {
        const auto& camera = static_cast<const KFbxCamera&>(attribute);
        put(out, camera.GetUpVector().mData);
        put(out, camera.GetRoll());
        put(out, camera.GetTurnTable());
    } else if (kind == KFbxNodeAttribute::eMESH) {
        putMesh(out, static_cast<KFbxMesh&>(attribute));
    }
}

// Pre-order over a tree of nodes or of curve nodes, with a stack of its
// own: visit(item) for each, children in the order of their indices.
inline int childCount(const KFbxNode& node) noexcept { return node.GetChildCount(); }
inline KFbxNode* childAt(KFbxNode& node, int i) noexcept { return node.GetChild(i); }
inline int childCount(const KFCurveNode& curve) noexcept { return curve.GetCount(); }
inline KFCurveNode* childAt(KFCurveNode& curve, int i) noexcept { return curve.Get(i); }

template <class T, class Visit>
void preOrder(T& top, std::vector<std::pair<T*, int>>& stack, Visit&& visit) {
    stack.clear();
    visit(top);
    stack.push_back({&top, 0});
    while (!stack.empty()) {
        auto& frame = stack.back();
        if (frame.second >= childCount(*frame.first)) {
            stack.pop_back();
            continue;
        }
        T* child = childAt(*frame.first, frame.second++);
        visit(*child);
        stack.push_back({child, 0});
    }
}

template <class Out>
class SceneOut {
public:
    explicit SceneOut(Out& out) : out_(out) {}

    void scene(const KFbxScene& scene) {
        put(out_, kMagic);
        put(out_, static_cast<std::int32_t>(scene.GetCharacterPoseCount()));
        put(out_, static_cast<std::int32_t>(scene.GetPoseCount()));
        preOrder(*scene.GetRootNode(), nodeStack_, [this](KFbxNode& node) { this->node(node); });
    }

private:
    void node(KFbxNode& node) {
        putString(out_, node.GetName());
        const Transform transform = transformOf(node);
        put(out_, transform.form);
        if (transform.form != kAsMade) put(out_, transform.local.mData);
        if (transform.form == kFromParts)
            for (const KFbxVector4* part : {&transform.t, &transform.r, &transform.s}) putBytes(out_, part->mData, 3 * 8);
        if (transform.form == kAsMade) putBytes(out_, transform.t.mData, 3 * 8);
        putCount(out_, node.GetChildCount());
        const int attributes = node.GetNodeAttributeCount();
        putCount(out_, attributes);
        for (int a = 0; a < attributes; ++a) putAttribute(out_, *node.GetNodeAttributeByIndex(a));
        const int takes = node.GetTakeNodeCount();
        putCount(out_, takes);
        for (int t = 0; t < takes; ++t) {
            if (t > 0) putString(out_, node.GetTakeNodeName(t));
            preOrder(*node.GetTakeNode(t)->GetKFCurveNode(), curveStack_, [this](KFCurveNode& curve) {
                // Counting needs no key counts, only their size.
                put(out_, std::is_same<Out, Counter>::value ? std::int32_t{0} : ownKeys(curve));
                putCount(out_, curve.GetCount());
            });
        }
    }

    Out& out_;
    std::vector<std::pair<KFbxNode*, int>> nodeStack_;
    std::vector<std::pair<KFCurveNode*, int>> curveStack_;
};

// --- the reader ---------------------------------------------------------------

struct Malformed {
    const char* what;
};
struct OutOfMemory {};
struct NotFresh {};

template <class T>
T* made(T* object) {
    if (!object) throw OutOfMemory{};
    return object;
}

class Reader {
public:
    Reader(const unsigned char* bytes, std::size_t size) noexcept : at_(bytes), left_(size) {}

    std::size_t left() const noexcept { return left_; }

    const unsigned char* take(std::size_t n) {
        if (n > left_) throw Malformed{"it ends early"};
        const unsigned char* here = at_;
        at_ += n;
        left_ -= n;
        return here;
    }
    template <class T>
    T value() {
        T v;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    // A count of items that take at least itemBytes each.
    std::uint32_t count(std::size_t itemBytes) {
        const std::uint32_t n = value<std::uint32_t>();
        if (n > static_cast<std::uint32_t>(INT_MAX)) throw Malformed{"a count is beyond the scene's range"};
        if (itemBytes && n > left_ / itemBytes) throw Malformed{"a count is larger than the bytes left"};
        return n;
    }
    // A name, in scratch space that the next name reuses.
    const char* name() {
        const std::uint32_t length = value<std::uint32_t>();
        const unsigned char* bytes = take(length);
        // Checked in our copy: the reply's bytes are read once.
        name_.assign(reinterpret_cast<const char*>(bytes), length);
        if (name_.find('\0') != std::string::npos) throw Malformed{"a name holds a zero byte"};
        return name_.c_str();
    }

private:
    const unsigned char* at_;
    std::size_t left_;
    std::string name_;
};

struct RealsHeader {
    std::uint32_t count;
    std::uint8_t flags;
    const unsigned char* values;
};

template <class T>
RealsHeader realsOf(Reader& in) {
    RealsHeader header{};
    header.count = in.value<std::uint32_t>();
    header.flags = in.value<std::uint8_t>();
    if (header.flags & ~(kAsFloats | kNoLastComponent) || ((header.flags & kNoLastComponent) && kDims<T> != 4))
        throw Malformed{"an array has unknown flags"};
    if (header.count > static_cast<std::uint32_t>(INT_MAX)) throw Malformed{"a count is beyond the scene's range"};
    const std::size_t itemBytes = componentsOf(kDims<T>, header.flags) * widthOf(header.flags);
    if (header.count > in.left() / itemBytes) throw Malformed{"a count is larger than the bytes left"};
    header.values = in.take(header.count * itemBytes);
    return header;
}

// Item i of an array laid out as floats or doubles of that many components
// (the ones left out +0.0).
template <class T, bool floats, int components>
T realAt(const unsigned char* values, std::size_t i) noexcept {
    T item;
    if constexpr (floats) {
        float read[components];
        std::memcpy(read, values + i * 4 * components, sizeof read);
        for (int c = 0; c < components; ++c) item.mData[c] = read[c];
    } else {
        std::memcpy(item.mData, values + i * 8 * components, 8 * components);
    }
    return item;
}

// Calls use with the function of i that answers the array's item i, chosen
// once for the array's layout.
template <class T, class Use>
void withRealsAt(const RealsHeader& header, Use&& use) {
    constexpr int dims = kDims<T>;
    constexpr int shortened = dims == 4 ? dims - 1 : dims;
    const unsigned char* values = header.values;
    const bool floats = header.flags & kAsFloats, lastLeftOut = header.flags & kNoLastComponent;
    if (floats && lastLeftOut)
        use([values](std::size_t i) { return realAt<T, true, shortened>(values, i); });
    else if (floats)
        use([values](std::size_t i) { return realAt<T, true, dims>(values, i); });
    else if (lastLeftOut)
        use([values](std::size_t i) { return realAt<T, false, shortened>(values, i); });
    else
        use([values](std::size_t i) { return realAt<T, false, dims>(values, i); });
}

template <class T>
void readReals(Reader& in, std::vector<T>& items) {
    const RealsHeader header = realsOf<T>(in);
    withRealsAt<T>(header, [&](auto itemAt) { assignGenerated(items, header.count, itemAt); });
}

// count ints read straight off the reply (which need not be aligned).
void readInts(const unsigned char* from, std::size_t count, std::vector<int>& to) {
    assignGenerated(to, count, [from](std::size_t i) {
        std::int32_t value;
        std::memcpy(&value, from + 4 * i, 4);
        return static_cast<int>(value);
    });
}

void readMesh(Reader& in, KFbxMesh& mesh) {
    const RealsHeader points = realsOf<KFbxVector4>(in);
    bool pointsMade = false;
    withRealsAt<KFbxVector4>(points, [&](auto pointAt) {
        pointsMade = mesh.SetControlPointsFrom(static_cast<int>(points.count), pointAt);
    });
    if (!pointsMade) throw OutOfMemory{};

    const std::uint32_t polygons = in.count(4);
    const std::uint32_t corners = in.count(4);
    // Every polygon has a corner: a mesh drops those without.
    if (polygons > corners) throw Malformed{"polygons without corners"};
    const std::uint8_t sizing = in.value<std::uint8_t>();
    std::uint32_t uniform = 0;
    const unsigned char* sizes = nullptr;
    if (sizing == kSizesUniform) {
        uniform = in.value<std::uint32_t>();
        if (std::uint64_t{uniform} * polygons != corners) throw Malformed{"the polygon sizes do not add up to the corners"};
    } else if (sizing == kSizesListed) {
        if (polygons > in.left() / 4) throw Malformed{"a count is larger than the bytes left"};
        sizes = in.take(4 * std::size_t{polygons});
    } else {
        throw Malformed{"unknown polygon sizing"};
    }
    if (corners > in.left() / 4) throw Malformed{"a count is larger than the bytes left"};
    const unsigned char* vertex = in.take(4 * std::size_t{corners});
    // Each size and corner is read once, and each size checked as it is
    // read: a reply that changes while it is read cannot lead outside it.
    std::uint32_t used = 0, sized = 0;
    const auto sizeAt = [&](int p) {
        std::uint32_t size = uniform;
        if (sizes) std::memcpy(&size, sizes + 4 * static_cast<std::size_t>(p), 4);
        if (size == 0) throw Malformed{"polygons without corners"};
        if (size > corners - used) throw Malformed{"the polygon sizes do not add up to the corners"};
        used += size;
        ++sized;
        return static_cast<int>(size);
    };
    const auto cornerAt = [vertex](int i) {
        std::int32_t index;
        std::memcpy(&index, vertex + 4 * static_cast<std::size_t>(i), 4);
        return index;
    };
    // Both counts are at most INT_MAX (count() checks). The mesh refuses
    // sizes that fall short only once it has read them all; before that, a
    // refusal is the room it could not get.
    if (!mesh.AddPolygons(static_cast<int>(polygons), static_cast<int>(corners), sizeAt, cornerAt)) {
        if (sized == polygons && used != corners) throw Malformed{"the polygon sizes do not add up to the corners"};
        throw OutOfMemory{};
    }

    const std::uint32_t layers = in.count(1);
    bool cornersUsed = false;
    for (std::uint32_t l = 0; l < layers; ++l) {
        KFbxLayer* layer = made(mesh.GetLayer(mesh.CreateLayer()));
        const std::uint8_t parts = in.value<std::uint8_t>();
        if (parts & ~(kHasNormals | kHasUVs)) throw Malformed{"a layer has unknown parts"};
        if (parts & kHasNormals) {
            KFbxLayerElementNormal* normals = made(layer->CreateNormals());
            normals->SetMappingMode(static_cast<KFbxLayerElement::EMappingMode>(in.value<std::int32_t>()));
            normals->SetReferenceMode(static_cast<KFbxLayerElement::EReferenceMode>(in.value<std::int32_t>()));
            readReals(in, normals->GetDirectArray());
        }
        if (parts & kHasUVs) {
            KFbxLayerElementUV* uvs = made(layer->CreateDiffuseUV());
            uvs->SetMappingMode(static_cast<KFbxLayerElement::EMappingMode>(in.value<std::int32_t>()));
            uvs->SetReferenceMode(static_cast<KFbxLayerElement::EReferenceMode>(in.value<std::int32_t>()));
            readReals(in, uvs->GetDirectArray());
            std::vector<int>& index = uvs->GetIndexArray();
            const std::uint8_t indexing = in.value<std::uint8_t>();
            if (indexing == kIndicesAreCorners) {
                if (cornersUsed) throw Malformed{"two UV sets stand on the corners"};
                cornersUsed = true;
                const int* all = mesh.GetPolygonVertices();
                if (all) assignWithPages(index, all, corners);
            } else if (indexing == kIndicesListed) {
                const std::uint32_t count = in.count(4);
                readInts(in.take(4 * std::size_t{count}), count, index);
            } else {
                throw Malformed{"unknown UV indexing"};
            }
        }
    }
    mesh.SetShapeCount(in.value<std::int32_t>());
    const std::uint32_t deformers = in.count(kMinDeformerBytes);
    KFbxSdkManager* manager = mesh.GetFbxSdkManager();
    for (std::uint32_t d = 0; d < deformers; ++d) {
        const std::int32_t type = in.value<std::int32_t>();
        KFbxDeformer* deformer = made(KFbxDeformer::Create(manager, in.name(), type));
        if (mesh.AddDeformer(deformer) < 0) {
            deformer->Destroy();
            throw OutOfMemory{};
        }
    }
}

void readAttribute(Reader& in, KFbxNode& node) {
    const std::int32_t kind = in.value<std::int32_t>();
    const char* name = in.name();
    KFbxSdkManager* manager = node.GetFbxSdkManager();
    KFbxNodeAttribute* attribute = nullptr;
    if (kind == KFbxNodeAttribute::eSKELETON)
        attribute = KFbxSkeleton::Create(manager, name);
    else if (kind == KFbxNodeAttribute::eMESH)
        attribute = KFbxMesh::Create(manager, name);
    else if (kind == KFbxNodeAttribute::eCAMERA)
        attribute = KFbxCamera::Create(manager, name);
    else
        attribute = KFbxNodeAttribute::Create(manager, name, kind);
    if (!node.AddNodeAttribute(made(attribute))) {
        attribute->Destroy();
        throw OutOfMemory{};
    }
    if (kind == KFbxNodeAttribute::eSKELETON) {
        auto* skeleton = static_cast<KFbxSkeleton*>(attribute);
        skeleton->SetSkeletonType(static_cast<KFbxSkeleton::ESkeletonType>(in.value<std::int32_t>()));
        skeleton->SetLimbLength(in.value<double>());
        skeleton->SetLimbNodeSize(in.value<double>());
    } else if (kind == KFbxNodeAttribute::eCAMERA) {
        auto* camera = static_cast<KFbxCamera*>(attribute);
        KFbxVector4 up;
        for (double& v : up.mData) v = in.value<double>();
        camera->SetUpVector(up);
        camera->SetRoll(in.value<double>());
        camera->SetTurnTable(in.value<double>());
    } else if (kind == KFbxNodeAttribute::eMESH) {
        readMesh(in, *static_cast<KFbxMesh*>(attribute));
    }
}

// True while the node's transform is as made (which no setter brings back).
bool transformAsMade(const KFbxNode& node) noexcept {
    const KFbxXMatrix identity;
    KFbxVector4 t, r;
    node.GetDefaultT(t);
    node.GetDefaultR(r);
    for (int i = 0; i < 16; ++i)
        if (!sameBits(node.GetLocalTransform().mData[i], identity.mData[i])) return false;
    for (int i = 0; i < 3; ++i)
        if (!sameBits(t.mData[i], 0.0) || !sameBits(r.mData[i], 0.0)) return false;
    return true;
}

// Into a new node, or the root of the scene to fill.
void readTransform(Reader& in, KFbxNode& node) {
    const std::uint8_t form = in.value<std::uint8_t>();
    if (form == kAsMade) {
        KFbxVector4 t;
        std::memcpy(t.mData, in.take(3 * 8), 3 * 8);
        // A root that was emptied for reuse has lost it.
        if (!transformAsMade(node)) throw NotFresh{};
        node.SetDefaultT(t);
        return;
    }
    if (form != kFromMatrix && form != kFromParts) throw Malformed{"unknown transform form"};
    KFbxXMatrix local;
    std::memcpy(local.mData, in.take(sizeof local.mData), sizeof local.mData);
    if (form == kFromMatrix) {
        node.SetLocalTransform(local);
        return;
    }
    KFbxVector4 parts[3];
    for (KFbxVector4& part : parts) std::memcpy(part.mData, in.take(3 * 8), 3 * 8);
    node.SetDefaultS(parts[2]);
    node.SetDefaultR(parts[1]);
    node.SetDefaultT(parts[0]);
    for (int i = 0; i < 16; ++i)
        if (!sameBits(node.GetLocalTransform().mData[i], local.mData[i]))
            throw Malformed{"a node's transform does not follow from its parts"};
}

// Reads a tree in pre-order: body(item) reads an item's own fields and
// answers its child count, make(parent) adds a child. Counts still to come
// are checked against the bytes left, so the stack never outgrows them.
template <class T, class Body, class Make>
void readTree(Reader& in, T& top, std::size_t minBytes, Body&& body, Make&& make) {
    std::vector<std::pair<T*, std::uint32_t>> stack;
    std::uint64_t pending = 0;
    const auto enter = [&](T& item) {
        const std::uint32_t children = body(item);
        pending += children;
        if (pending > in.left() / minBytes) throw Malformed{"a count is larger than the bytes left"};
        if (children) stack.push_back({&item, children});
    };
    enter(top);
    while (!stack.empty()) {
        auto& frame = stack.back();
        T* parent = frame.first;
        if (--frame.second == 0) stack.pop_back();
        --pending;
        enter(make(*parent));
    }
}

void readCurves(Reader& in, KFCurveNode& top) {
    long long keys = 0;
    readTree(
        in, top, kMinCurveBytes,
        [&](KFCurveNode& curve) {
            const std::int32_t own = in.value<std::int32_t>();
            // Within this bound no key count of the take clamps, so the own
            // counts are what the writer will work out again.
            keys += own < 0 ? -static_cast<long long>(own) : own;
            if (keys > INT_MAX) throw Malformed{"a take's key counts are beyond the scene's range"};
            curve.SetOwnKeyCount(own);
            return in.count(kMinCurveBytes);
        },
        [](KFCurveNode& parent) -> KFCurveNode& { return *made(parent.Add()); });
}

std::uint32_t readNode(Reader& in, KFbxNode& node) {
    readTransform(in, node);
    const std::uint32_t children = in.count(kMinNodeBytes);
    const std::uint32_t attributes = in.count(kMinAttributeBytes);
    for (std::uint32_t a = 0; a < attributes; ++a) readAttribute(in, node);
    const std::uint32_t takes = in.count(0);
    if (takes == 0) throw Malformed{"a node without its default take"};
    if (takes - 1 > (in.left() - std::min(in.left(), kMinCurveBytes)) / kMinTakeBytes)
        throw Malformed{"a count is larger than the bytes left"};
    readCurves(in, *node.GetTakeNode(0)->GetKFCurveNode());
    for (std::uint32_t t = 1; t < takes; ++t) readCurves(in, *made(node.CreateTakeNode(in.name()))->GetKFCurveNode());
    return children;
}

void readWholeScene(Reader& in, KFbxScene& scene) {
    const std::uint32_t magic = in.value<std::uint32_t>();
    if (magic == kWriterOutOfMemory) throw Malformed{"the reader ran out of memory writing it"};
    if (magic != kMagic) throw Malformed{"it is not a scene"};
    const std::int32_t characterPoses = in.value<std::int32_t>();
    const std::int32_t poses = in.value<std::int32_t>();
    scene.SetPoseCounts(characterPoses, poses);
    KFbxNode& root = *scene.GetRootNode();
    const char* rootName = in.name();
    root.SetName(rootName);
    if (std::strcmp(root.GetName(), rootName) != 0) throw OutOfMemory{};
    KFbxSdkManager* manager = scene.GetFbxSdkManager();
    readTree(
        in, root, kMinNodeBytes, [&](KFbxNode& node) { return readNode(in, node); },
        [&](KFbxNode& parent) -> KFbxNode& {
            KFbxNode* child = made(KFbxNode::Create(manager, in.name()));
            if (!parent.AddChild(child)) {
                child->Destroy();
                throw OutOfMemory{};
            }
            return *child;
        });
    if (in.left() != 0) throw Malformed{"bytes follow the scene"};
}

// A root with nothing below it and only its default take, without curves.
bool isFresh(KFbxScene& scene) noexcept {
    KFbxNode* root = scene.GetRootNode();
    KFbxTakeNode* take = root->GetTakeNode(0);
    return root->GetChildCount() == 0 && root->GetNodeAttributeCount() == 0 && root->GetTakeNodeCount() == 1 &&
           take && take->GetKFCurveNode()->GetCount() == 0;
}

void setError(std::string& error, const char* prefix, const char* what) noexcept {
    try {
        error = prefix;
        error += what;
    } catch (...) {
        error.clear();
    }
}

}  // namespace

std::size_t wireSize(const KFbxScene& scene, WireChoices* keep) {
    if (keep) keep->made.clear();
    Counter counter(keep);
    SceneOut<Counter>(counter).scene(scene);
    return counter.size();
}

void writeScene(const KFbxScene& scene, unsigned char* out, const WireChoices* made) noexcept {
    Writer writer(out, made);
    try {
        SceneOut<Writer>(writer).scene(scene);
    } catch (...) {
        // The walks' stacks did not fit: the reply says so in its first bytes.
        std::memcpy(out, &kWriterOutOfMemory, sizeof kWriterOutOfMemory);
    }
}

bool readScene(const unsigned char* bytes, std::size_t size, KFbxScene& scene, std::string& error) noexcept {
    error.clear();
    const char* const notFresh = "the scene to rebuild the reader's reply into is not empty";
    if (!isFresh(scene)) {
        setError(error, "", notFresh);
        return false;
    }
    try {
        Reader in(bytes, size);
        readWholeScene(in, scene);
        return true;
    } catch (const NotFresh&) {
        setError(error, "", notFresh);
    } catch (const Malformed& malformed) {
        setError(error, "the reader's reply does not add up: ", malformed.what);
    } catch (...) {
        setError(error, "", "not enough memory to rebuild the scene of the reader's reply");
    }
    return false;
}

}  // namespace morvex::fbx
