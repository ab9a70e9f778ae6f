// The walk follows lib3ds 1.3's own reader chunk by chunk: the same
// containers, the same place where each container's children begin (after
// its fixed data), the same stop at a chunk of id 0, and bytes beyond the end
// of the file read as zeros, as the loader's memory reader hands them over.
// Where lib3ds reads a list, the whole list must lie inside its chunk; where
// it reads a name into a fixed field, the name must end inside the field,
// because a failed lib3ds read leaks everything it had built.
#include "3DSChecker.h"

#include <lib3ds/chunk.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvex {
namespace {

constexpr std::uint64_t kHeaderSize = 6;
constexpr std::size_t kNameField = 64;         // lib3ds' name fields
constexpr std::size_t kKeyframerNameField = 13;  // the file's own name
constexpr std::size_t kMorphNameField = 11;      // a morph key's target
constexpr std::uint16_t kNoParent = 0xFFFF;
constexpr std::uint16_t kRepeatFlag = 0x0001;  // a track's LIB3DS_REPEAT
// A node read without a NODE_HDR chunk has parent id 0; without a NODE_ID
// chunk its id is its place among the nodes of its keyframer chunk.
constexpr std::uint16_t kDefaultParentId = 0;
// lib3ds places nodes and frees them by recursion, one level per generation.
constexpr std::uint32_t kMaxNodeDepth = 1024;
// lib3ds inserts every track key and every node into a sorted list by a walk
// from its head, so a file's keys and nodes cost it their squares, and every
// lookup of a node's mesh walks the mesh list; beyond this much work a load
// would take many seconds.
constexpr std::uint64_t kMaxInsertionWork = std::uint64_t{1} << 31;

struct Span {
    std::uint64_t begin, end;  // the chunk's data, behind its header
};

struct NodeIds {
    std::uint16_t id, parent;
};

class Walk {
public:
    Walk(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    bool file() {
        if (size_ < kHeaderSize) return false;
        const std::uint16_t id = word(0);
        const std::uint64_t length = dword(2);
        if (length < kHeaderSize || length > size_) return false;
        const Span root{kHeaderSize, length};
        bool read = false;
        switch (id) {
            case LIB3DS_M3DMAGIC:
            case LIB3DS_MLIBMAGIC:
            case LIB3DS_CMAGIC:
                read = children(root.begin, root.end, [&](std::uint16_t child, Span span) {
                    if (child == LIB3DS_MDATA) return editorData(span);
                    if (child == LIB3DS_KFDATA) return keyframerData(span);
                    return true;
                });
                break;
            case LIB3DS_MDATA:
                read = editorData(root);
                break;
            default:
                return false;
        }
        // The loader looks each object node's mesh up by name, twice.
        work_ += 2 * std::uint64_t{meshes_} * nodes_.size();
        return read && nodesFormATree() && work_ <= kMaxInsertionWork;
    }

private:
    unsigned byte(std::uint64_t at) const { return at < size_ ? data_[at] : 0; }
    std::uint16_t word(std::uint64_t at) const {
        return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    std::uint32_t dword(std::uint64_t at) const {
        return word(at) | std::uint32_t{word(at + 2)} << 16;
    }

    // Calls visit(id, span) for every child chunk from `from` to `end`, as
    // lib3ds walks them: a chunk of id 0 ends the walk, and children begin
    // only where a container's data ends. False when a child is shorter than
    // its header, sticks out of its parent, or visit refuses it.
    template <class Visit>
    bool children(std::uint64_t from, std::uint64_t end, Visit visit) {
        for (std::uint64_t at = from; at < end;) {
            const std::uint16_t id = word(at);
            if (id == LIB3DS_NULL_CHUNK) return true;
            const std::uint64_t length = dword(at + 2);
            if (length < kHeaderSize || length > end - at) return false;
            if (!visit(id, Span{at + kHeaderSize, at + length})) return false;
            at += length;
        }
        return true;
    }

    // Children whose contents lib3ds reads as plain values.
    bool leaves(std::uint64_t from, std::uint64_t end) {
        return children(from, end, [](std::uint16_t, Span) { return true; });
    }

    // A zero-ended name of at most field bytes at `at`; after is where the
    // reading stops.
    bool name(std::uint64_t at, std::size_t field, std::uint64_t* after = nullptr) const {
        for (std::size_t k = 0; k < field; ++k)
            if (byte(at + k) == 0) {
                if (after) *after = at + k + 1;
                return true;
            }
        return false;
    }

    // A list of count entries of entry bytes at `at`, whole inside span.
    static bool whole(Span span, std::uint64_t at, std::uint64_t count, std::uint64_t entry) {
        return at <= span.end && count * entry <= span.end - at;
    }

    bool viewport(std::uint16_t id, Span span) {
        // The layout's seven words come before its views.
        return leaves(id == LIB3DS_VIEWPORT_LAYOUT ? span.begin + 14 : span.begin, span.end);
    }

    bool editorData(Span span) {
        return children(span.begin, span.end, [&](std::uint16_t id, Span child) {
            switch (id) {
                case LIB3DS_VIEWPORT_LAYOUT:
                case LIB3DS_DEFAULT_VIEW:
                    return viewport(id, child);
                case LIB3DS_AMBIENT_LIGHT:
                case LIB3DS_SOLID_BGND:
                    return leaves(child.begin, child.end);
                case LIB3DS_BIT_MAP:
                    return name(child.begin, kNameField);
                case LIB3DS_V_GRADIENT:
                    return gradient(child);
                case LIB3DS_FOG:  // four values before the children
                case LIB3DS_LAYER_FOG:
                case LIB3DS_DISTANCE_CUE:
                    return leaves(child.begin + 16, child.end);
                case LIB3DS_MAT_ENTRY:
                    return material(child);
                case LIB3DS_NAMED_OBJECT:
                    return namedObject(child);
                default:
                    return true;
            }
        });
    }

    // lib3ds keeps the gradient's colours in a local table of three of each kind.
    bool gradient(Span span) {
        unsigned colours = 0, linearColours = 0;
        return children(span.begin + 4, span.end, [&](std::uint16_t id, Span) {
            colours += id == LIB3DS_COLOR_F;
            linearColours += id == LIB3DS_LIN_COLOR_F;
            return colours <= 3 && linearColours <= 3;
        });
    }

    bool material(Span span) {
        return children(span.begin, span.end, [&](std::uint16_t id, Span child) {
            switch (id) {
                case LIB3DS_MAT_NAME:
                    return name(child.begin, kNameField);
                case LIB3DS_MAT_AMBIENT:
                case LIB3DS_MAT_DIFFUSE:
                case LIB3DS_MAT_SPECULAR:
                case LIB3DS_MAT_SHININESS:
                case LIB3DS_MAT_SHIN2PCT:
                case LIB3DS_MAT_TRANSPARENCY:
                case LIB3DS_MAT_XPFALL:
                case LIB3DS_MAT_REFBLUR:
                case LIB3DS_MAT_SELF_ILPCT:
                    return leaves(child.begin, child.end);
                case LIB3DS_MAT_TEXMAP:
                case LIB3DS_MAT_TEXMASK:
                case LIB3DS_MAT_TEX2MAP:
                case LIB3DS_MAT_TEX2MASK:
                case LIB3DS_MAT_OPACMAP:
                case LIB3DS_MAT_OPACMASK:
                case LIB3DS_MAT_BUMPMAP:
                case LIB3DS_MAT_BUMPMASK:
                case LIB3DS_MAT_SPECMAP:
                case LIB3DS_MAT_SPECMASK:
                case LIB3DS_MAT_SHINMAP:
                case LIB3DS_MAT_SHINMASK:
                case LIB3DS_MAT_SELFIMAP:
                case LIB3DS_MAT_SELFIMASK:
                case LIB3DS_MAT_REFLMAP:
                case LIB3DS_MAT_REFLMASK:
                    return children(child.begin, child.end, [&](std::uint16_t part, Span value) {
                        return part != LIB3DS_MAT_MAPNAME || name(value.begin, kNameField);
                    });
                default:
                    return true;
            }
        });
    }

    bool namedObject(Span span) {
        std::uint64_t after = 0;
        if (!name(span.begin, kNameField, &after)) return false;
        return children(after, span.end, [&](std::uint16_t id, Span child) {
            switch (id) {
                case LIB3DS_N_TRI_OBJECT:
                    return mesh(child);
                case LIB3DS_N_CAMERA:  // position, target, roll and lens first
                    return leaves(child.begin + 32, child.end);
                case LIB3DS_N_DIRECT_LIGHT:
                    return light(child);
                default:
                    return true;
            }
        });
    }

    bool light(Span span) {
        return children(span.begin + 12, span.end, [&](std::uint16_t id, Span child) {
            if (id != LIB3DS_DL_SPOTLIGHT) return true;
            // target, hot spot and fall-off first
            return children(child.begin + 20, child.end, [&](std::uint16_t part, Span value) {
                return part != LIB3DS_DL_SPOT_PROJECTOR || name(value.begin, kNameField);
            });
        });
    }

    bool mesh(Span span) {
        ++meshes_;
        std::uint32_t points = 0, faces = 0;
        std::uint64_t faceList = 0;
        const bool read = children(span.begin, span.end, [&](std::uint16_t id, Span child) {
            const std::uint16_t count = word(child.begin);
            switch (id) {
                case LIB3DS_POINT_ARRAY:  // a later list replaces an earlier one
                    points = count;
                    return whole(child, child.begin + 2, count, 12);
                case LIB3DS_POINT_FLAG_ARRAY:
                    return whole(child, child.begin + 2, count, 2);
                case LIB3DS_TEX_VERTS:
                    return whole(child, child.begin + 2, count, 8);
                case LIB3DS_FACE_ARRAY:
                    faces = count;
                    faceList = child.begin + 2;
                    return faceArray(child, count);
                default:
                    return true;
            }
        });
        if (!read) return false;
        // lib3ds computes every face's normal from its three points.
        for (std::uint32_t f = 0; f < faces; ++f)
            for (std::uint64_t k = 0; k < 3; ++k)
                if (word(faceList + 8 * f + 2 * k) >= points) return false;
        return true;
    }

    bool faceArray(Span span, std::uint32_t faces) {
        if (!whole(span, span.begin + 2, faces, 8)) return false;
        if (faces == 0) return true;  // lib3ds reads no children then
        return children(span.begin + 2 + 8 * std::uint64_t{faces}, span.end,
                        [&](std::uint16_t id, Span child) {
                            switch (id) {
                                case LIB3DS_SMOOTH_GROUP:
                                    return whole(child, child.begin, faces, 4);
                                case LIB3DS_MSH_MAT_GROUP:
                                    return materialGroup(child, faces);
                                case LIB3DS_MSH_BOXMAP: {
                                    std::uint64_t at = child.begin;
                                    for (int side = 0; side < 6; ++side)
                                        if (!name(at, kNameField, &at)) return false;
                                    return true;
                                }
                                default:
                                    return true;
                            }
                        });
    }

    // A material name and the faces that use it; lib3ds writes the name into
    // every face named, unchecked.
    bool materialGroup(Span span, std::uint32_t faces) {
        std::uint64_t at = 0;
        if (!name(span.begin, kNameField, &at)) return false;
        const std::uint16_t count = word(at);
        if (!whole(span, at + 2, count, 2)) return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (word(at + 2 + 2 * std::uint64_t{i}) >= faces) return false;
        return true;
    }

    bool keyframerData(Span span) {
        std::uint16_t place = 0;
        return children(span.begin, span.end, [&](std::uint16_t id, Span child) {
            switch (id) {
                case LIB3DS_KFHDR:  // revision, then the name
                    return name(child.begin + 2, kKeyframerNameField);
                case LIB3DS_VIEWPORT_LAYOUT:
                case LIB3DS_DEFAULT_VIEW:
                    return viewport(id, child);
                case LIB3DS_AMBIENT_NODE_TAG:
                case LIB3DS_OBJECT_NODE_TAG:
                case LIB3DS_CAMERA_NODE_TAG:
                case LIB3DS_TARGET_NODE_TAG:
                case LIB3DS_LIGHT_NODE_TAG:
                case LIB3DS_L_TARGET_NODE_TAG:
                case LIB3DS_SPOTLIGHT_NODE_TAG:
                    return node(child, place++);
                default:
                    return true;
            }
        });
    }

    bool node(Span span, std::uint16_t place) {
        NodeIds ids{place, kDefaultParentId};
        // lib3ds appends a morph track's keys to what the node already holds
        // through a pointer it has not yet set: a second morph track with
        // keys writes through garbage.
        unsigned morphTracksWithKeys = 0;
        // Several chunks of one track tag feed one track: its keys add up and
        // its flags are the last chunk's.
        Track tracks[LIB3DS_HIDE_TRACK_TAG - LIB3DS_POS_TRACK_TAG + 1];
        auto trackOf = [&](std::uint16_t id) -> Track& { return tracks[id - LIB3DS_POS_TRACK_TAG]; };
        const bool read = children(span.begin, span.end, [&](std::uint16_t id, Span child) {
            switch (id) {
                case LIB3DS_NODE_ID:
                    ids.id = word(child.begin);
                    return true;
                case LIB3DS_NODE_HDR: {  // name, two flag words, parent id
                    std::uint64_t at = 0;
                    if (!name(child.begin, kNameField, &at)) return false;
                    ids.parent = word(at + 4);
                    return true;
                }
                case LIB3DS_INSTANCE_NAME:
                    return name(child.begin, kNameField);
                case LIB3DS_POS_TRACK_TAG:
                case LIB3DS_SCL_TRACK_TAG:
                case LIB3DS_COL_TRACK_TAG:
                    return track(child, 12, trackOf(id));
                case LIB3DS_ROT_TRACK_TAG:  // angle and axis
                    return track(child, 16, trackOf(id));
                case LIB3DS_FOV_TRACK_TAG:
                case LIB3DS_ROLL_TRACK_TAG:
                case LIB3DS_HOT_TRACK_TAG:
                case LIB3DS_FALL_TRACK_TAG:
                    return track(child, 4, trackOf(id));
                case LIB3DS_HIDE_TRACK_TAG:
                    return track(child, 0, trackOf(id));
                case LIB3DS_MORPH_TRACK_TAG:
                    morphTracksWithKeys += static_cast<std::int32_t>(dword(child.begin + 10)) > 0;
                    return morphTracksWithKeys <= 1 && track(child, 0, trackOf(id), true);
                default:
                    return true;
            }
        });
        nodes_.push_back(ids);
        work_ += nodes_.size();
        if (!read) return false;
        for (const Track& t : tracks) {
            // At a time after its last key, lib3ds' evaluation of a repeating
            // track wraps the time round the keys in single precision and can
            // miss every key, then follows a null one: a repeating track of two
            // keys or more must reach beyond frame 0, the loader's sampling
            // time being 0.5.
            if (t.repeats && t.keys >= 2 && t.last <= 0) return false;
            work_ += t.keys * t.keys / 2;
        }
        return true;
    }

    struct Track {
        bool repeats = false;
        std::uint64_t keys = 0;
        std::int32_t last = 0;  // the latest frame of a key
    };

    // A track chunk: flags, two unused words of 32 bits, the key count, then
    // each key's frame, its flags, the spline values its flags name and its
    // value (value bytes, or a name for a morph key). Every key lies inside
    // the chunk.
    bool track(Span span, std::uint64_t value, Track& track, bool named = false) {
        track.repeats = (word(span.begin) & kRepeatFlag) != 0;
        const auto keys = static_cast<std::int32_t>(dword(span.begin + 10));
        std::uint64_t at = span.begin + 14;
        for (std::int32_t k = 0; k < keys; ++k) {
            const auto frame = static_cast<std::int32_t>(dword(at));
            track.last = track.keys++ == 0 ? frame : std::max(track.last, frame);
            const unsigned splineFlags = word(at + 4) & 0x1F;
            at += 6 + 4 * static_cast<unsigned>(__builtin_popcount(splineFlags)) + value;
            if (named && !name(at, kMorphNameField, &at)) return false;
            if (at > span.end) return false;
        }
        return true;
    }

    // lib3ds hangs each node below a node whose id is its parent id, looked up
    // by id at every insertion; the file must not let a node be its own
    // ancestor, and its generations must stay few enough for lib3ds'
    // recursion. Over ids: an edge from each node's id to its parent id.
    bool nodesFormATree() const {
        // The ids that occur, numbered in order.
        std::vector<std::uint16_t> ids;
        ids.reserve(2 * nodes_.size());
        for (const NodeIds& n : nodes_) {
            ids.push_back(n.id);
            if (n.parent != kNoParent) ids.push_back(n.parent);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        auto number = [&](std::uint16_t id) {
            return static_cast<std::uint32_t>(std::lower_bound(ids.begin(), ids.end(), id) -
                                              ids.begin());
        };
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        edges.reserve(nodes_.size());
        for (const NodeIds& n : nodes_)
            if (n.parent != kNoParent) edges.emplace_back(number(n.id), number(n.parent));
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        const std::size_t count = ids.size();
        std::vector<std::uint32_t> first(count + 1, 0);  // edges of i: [first[i], first[i+1])
        for (const auto& e : edges) ++first[e.first + 1];
        for (std::size_t i = 1; i <= count; ++i) first[i] += first[i - 1];

        // Depth-first from every id, without recursion: 0 unvisited, 1 on the
        // current path, 2 done with its longest chain of ancestors known.
        std::vector<std::uint8_t> state(count, 0);
        std::vector<std::uint32_t> depth(count, 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // id, next edge
        for (std::uint32_t start = 0; start < count; ++start) {
            if (state[start]) continue;
            stack.emplace_back(start, first[start]);
            state[start] = 1;
            while (!stack.empty()) {
                auto& [id, next] = stack.back();
                if (next < first[id + 1]) {
                    const std::uint32_t parent = edges[next++].second;
                    if (state[parent] == 1) return false;  // a cycle
                    if (state[parent] == 0) {
                        state[parent] = 1;
                        stack.emplace_back(parent, first[parent]);
                    }
                    continue;
                }
                std::uint32_t longest = 0;
                for (std::uint32_t e = first[id]; e < first[id + 1]; ++e)
                    longest = std::max(longest, depth[edges[e].second] + 1);
                if (longest > kMaxNodeDepth) return false;
                depth[id] = longest;
                state[id] = 2;
                stack.pop_back();
            }
        }
        return true;
    }

    const unsigned char* data_;
    std::uint64_t size_;
    std::vector<NodeIds> nodes_;
    std::uint64_t meshes_ = 0;
    std::uint64_t work_ = 0;
};

}  // namespace

bool threeDSFileIsSound(const unsigned char* data, std::size_t size) {
    return Walk(data, size).file();
}

}  // namespace morvex
