// Merging of vertices whose positions are equal within the tolerance of
// vectorsAreEqual, and dropping of the vertices that no corner uses.
//
// Every corner of a vertex j moves to the lowest-numbered vertex i < j equal
// to it, judged on the positions as they were on entry; equality is not
// transitive and is not made so. The earlier vertices are found through a
// hash of grid cells instead of comparing all pairs, and every candidate is
// confirmed with vectorsAreEqual itself, so the results are those of the
// comparison of all pairs.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../platform/Log.h"
#include "../platform/CBuffer.h"
#include "Morvex3DObject.h"
#include "VectorMath.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Cells are 2^-12 wide on every axis. The width is a power of two, so a
// coordinate's cell and its offset inside the cell are computed exactly.
constexpr double kCellsPerUnit = 4096.0;
// At and beyond this magnitude neighbouring floats lie more than the
// tolerance apart, and the largest float below it lies more than the
// tolerance below it: such a coordinate equals only itself, and its bit
// pattern stands for its cell.
constexpr float kGridLimit = 256.0f;
constexpr int kGridCodeBits = 21;  // cells -2^20 ... 2^20 - 1, offset to 0 ... 2^21 - 1
constexpr std::uint32_t kGridCodeOffset = 1u << (kGridCodeBits - 1);
// An upper bound on the exact difference of two coordinates that
// vectorsAreEqual accepts (1e-5, plus at most half an ulp of the float
// subtraction near 1e-5, which is below 1e-12), in cell widths. A coordinate
// nearer than this to a cell border may have equals in the cell beyond it.
constexpr float kReach = static_cast<float>(1.0001e-5 * kCellsPerUnit);
// How many vertices ahead the bucket of a vertex's cell is fetched.
constexpr std::uint32_t kLookahead = 16;
// Buckets in the smallest page of memory.
constexpr std::size_t kBucketsPerPage = 4096 / sizeof(std::uint32_t);

// One axis of a position's cell, and whether the cells below and above it
// on that axis may hold equal positions.
struct AxisCell {
    std::uint32_t code;
    bool beyondGrid, below, above;
};

inline AxisCell axisCell(float coordinate) noexcept {
    if (!(std::fabs(coordinate) < kGridLimit)) {
        std::uint32_t bits;
        std::memcpy(&bits, &coordinate, sizeof bits);
        return {bits, true, false, false};
    }
    // Scaling by a power of two, truncating and subtracting are all exact here.
    // Flooring without a branch: the sign of coordinates is as likely to
    // change from one vertex to the next as not.
    const float scaled = coordinate * static_cast<float>(kCellsPerUnit);
    const std::int32_t truncated = static_cast<std::int32_t>(scaled);
    const std::int32_t cell = truncated - static_cast<std::int32_t>(scaled < static_cast<float>(truncated));
    const float offset = scaled - static_cast<float>(cell);
    return {static_cast<std::uint32_t>(cell) + kGridCodeOffset, false, offset < kReach,
            offset > 1.0f - kReach};
}

inline std::uint64_t mix(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// The hash of a cell, from its three axis codes. Inside the grid the three
// codes are packed whole before mixing; with a coordinate beyond it they are
// mixed one by one. Cells whose hashes meet share one chain, which costs
// comparisons, not results: every candidate is confirmed.
inline std::uint64_t cellHash(std::uint32_t x, std::uint32_t y, std::uint32_t z, bool beyondGrid) noexcept {
    if (!beyondGrid)
        return mix(std::uint64_t{x} | (std::uint64_t{y} << kGridCodeBits) |
                   (std::uint64_t{z} << (2 * kGridCodeBits)));
    return mix(mix(mix(mix(x) ^ y) ^ z) | (std::uint64_t{1} << 63));
}

// A position's cell hash, and whether any neighbouring cell may hold an
// equal position.
struct CellProbe {
    std::uint64_t hash;
    bool neighbours;
};

#if defined(__SSE2__)
// The three axes of axisCell at once, without a branch.
inline CellProbe probeOf(const Morvex3DVector3& p) noexcept {
    const __m128 v = _mm_setr_ps(p.x, p.y, p.z, 0.0f);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    const __m128 inGrid = _mm_cmplt_ps(magnitude, _mm_set1_ps(kGridLimit));  // false for NaN
    const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(static_cast<float>(kCellsPerUnit)));
    const __m128i truncated = _mm_cvttps_epi32(scaled);
    // Flooring: all ones, that is -1, where truncation went up.
    const __m128i cell = _mm_add_epi32(
        truncated, _mm_castps_si128(_mm_cmplt_ps(scaled, _mm_cvtepi32_ps(truncated))));
    const __m128 offset = _mm_sub_ps(scaled, _mm_cvtepi32_ps(cell));
    const __m128 near = _mm_and_ps(inGrid, _mm_or_ps(_mm_cmplt_ps(offset, _mm_set1_ps(kReach)),
                                                     _mm_cmpgt_ps(offset, _mm_set1_ps(1.0f - kReach))));
    const __m128i grid = _mm_add_epi32(cell, _mm_set1_epi32(static_cast<int>(kGridCodeOffset)));
    const __m128i mask = _mm_castps_si128(inGrid);
    const __m128i codes = _mm_or_si128(_mm_and_si128(mask, grid), _mm_andnot_si128(mask, _mm_castps_si128(v)));
    alignas(16) std::uint32_t code[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(code), codes);
    const bool beyondGrid = (_mm_movemask_ps(inGrid) & 7) != 7;
    return {cellHash(code[0], code[1], code[2], beyondGrid), (_mm_movemask_ps(near) & 7) != 0};
}
#else
inline CellProbe probeOf(const Morvex3DVector3& p) noexcept {
    const AxisCell x = axisCell(p.x), y = axisCell(p.y), z = axisCell(p.z);
    return {cellHash(x.code, y.code, z.code, x.beyondGrid || y.beyondGrid || z.beyondGrid),
            x.below || x.above || y.below || y.above || z.below || z.above};
}
#endif

// How many of flags 0 ... count - 1 are set.
inline std::uint32_t countSet(const unsigned char* flags, std::uint32_t count) noexcept {
    // Each flag is 0 or 1, so one multiplication adds eight of them.
    std::uint32_t set = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, flags + i, sizeof word);
        set += static_cast<std::uint32_t>((word * 0x0101010101010101ull) >> 56);
    }
    for (; i < count; ++i) set += flags[i];
    return set;
}

inline bool isFinite(const Morvex3DVector3& p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

inline bool sameValue(const Morvex3DVector3& a, const Morvex3DVector3& b) noexcept {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The earlier vertices by grid cell. Only the first vertex of each distinct
// position is entered: a later copy equals exactly the vertices that its
// first copy equals.
class EqualPositionIndex {
public:
    // Room for count vertices; false when the allocator has none.
    bool reserve(std::uint32_t count) {
        std::size_t buckets = 16;
        while (buckets < count) buckets *= 2;  // at most one entry per bucket on average
        // Zero is the empty bucket, so fresh pages need no clearing.
        heads_ = morvex::allocateBuffer<std::uint32_t>(buckets, morvex::BufferFill::Zero);
        next_ = morvex::allocateBuffer<std::uint32_t>(std::max<std::size_t>(count, 1));
        if (!heads_ || !next_) return false;
        // A fresh page that is read first faults twice, for the zero page and
        // again at the first write: one write to each page makes that once.
        volatile std::uint32_t* const heads = heads_.get();
        for (std::size_t i = 0; i < buckets; i += kBucketsPerPage) heads[i] = 0;
        mask_ = buckets - 1;
        return true;
    }

    // The buckets' memory, free for other use once the search is done.
    unsigned char* scratch() const noexcept { return reinterpret_cast<unsigned char*>(heads_.get()); }
    std::size_t scratchBytes() const noexcept { return (mask_ + 1) * sizeof(std::uint32_t); }

    // earliest[j]: the lowest i below j whose position vectorsAreEqual
    // accepts with that of j, or j itself when there is none.
    void findEarliestEqual(const Morvex3DVector3* positions, std::uint32_t count,
                           std::uint32_t* earliest) {
        // The buckets are far larger than the caches: each vertex's bucket is
        // fetched kLookahead vertices ahead, its probe kept in a ring.
        CellProbe ahead[kLookahead];
        for (std::uint32_t j = 0; j < std::min(count, kLookahead); ++j) ahead[j] = probeOf(positions[j]);
        for (std::uint32_t j = 0; j < count; ++j) {
            const CellProbe probe = ahead[j % kLookahead];
            if (j + kLookahead < count) {
                const CellProbe later = probeOf(positions[j + kLookahead]);
                __builtin_prefetch(&heads_[later.hash & mask_]);
                ahead[j % kLookahead] = later;
            }
            earliest[j] = j;
            const Morvex3DVector3& p = positions[j];
            if (!isFinite(p)) continue;  // equal to no vertex, itself included
            std::uint32_t& head = heads_[probe.hash & mask_];
            std::uint32_t best = j;
            bool copy = false;
            for (std::uint32_t r = head - 1; r != kNone; r = next_[r]) {
                if (sameValue(positions[r], p)) {
                    earliest[j] = earliest[r];
                    copy = true;
                    break;
                }
                if (morvex::approximatelyEqual(positions[r], p)) best = std::min(best, r);
            }
            if (copy) continue;
            if (probe.neighbours) best = std::min(best, earliestInNeighbours(positions, p));
            earliest[j] = best;
            next_[j] = head - 1;
            head = j + 1;
        }
    }

private:
    // The lowest entered vertex equal to p in the cells next to p's own
    // that may hold one, or kNone.
    std::uint32_t earliestInNeighbours(const Morvex3DVector3* positions, const Morvex3DVector3& p) {
        const AxisCell cells[3] = {axisCell(p.x), axisCell(p.y), axisCell(p.z)};
        const bool beyondGrid = cells[0].beyondGrid || cells[1].beyondGrid || cells[2].beyondGrid;
        std::uint32_t codes[3][3];
        int counts[3];
        for (int a = 0; a < 3; ++a) {
            counts[a] = 0;
            codes[a][counts[a]++] = cells[a].code;
            if (cells[a].below) codes[a][counts[a]++] = cells[a].code - 1;
            if (cells[a].above) codes[a][counts[a]++] = cells[a].code + 1;
        }
        std::uint32_t best = kNone;
        for (int x = 0; x < counts[0]; ++x)
            for (int y = 0; y < counts[1]; ++y)
                for (int z = 0; z < counts[2]; ++z) {
                    if (x == 0 && y == 0 && z == 0) continue;  // the own cell is searched already
                    const std::uint64_t hash = cellHash(codes[0][x], codes[1][y], codes[2][z], beyondGrid);
                    for (std::uint32_t r = heads_[hash & mask_] - 1; r != kNone; r = next_[r])
                        if (morvex::approximatelyEqual(positions[r], p)) best = std::min(best, r);
                }
        return best;
    }

    // A bucket holds 1 + the last vertex entered of the cells whose hashes
    // land in it, 0 when there is none; the cells of a bucket share its chain,
    // which costs comparisons, not results, since every candidate is confirmed.
    morvex::CBuffer<std::uint32_t> heads_;
    morvex::CBuffer<std::uint32_t> next_;  // next vertex of the same chain
    std::size_t mask_ = 0;
};

// Clears flags 0 ... poolCount - 1, sets the flag of every index below
// poolCount, and answers how many flags are set. An empty pool has no index
// below its count, so its indices are not read.
std::uint32_t markUsed(const std::uint32_t* indices, std::size_t corners, std::uint32_t poolCount,
                       unsigned char* flags) {
    if (poolCount == 0) return 0;
    std::memset(flags, 0, poolCount);
    for (std::size_t c = 0; c < corners; ++c)
        if (indices[c] < poolCount) flags[indices[c]] = 1;
    return countSet(flags, poolCount);
}

// Copies the used positions, in order, into a pool of their own and
// renumbers the corners; newNumber is scratch for count entries. When there
// is no room for the new pool the positions move to the front of the old one
// (a used vertex never moves up), which then holds more than its count.
Morvex3DVector3* compactPositions(Morvex3DVector3* positions, std::uint32_t count,
                                  std::uint32_t usedCount, const unsigned char* used,
                                  std::uint32_t* newNumber, std::uint32_t* faces,
                                  std::size_t corners) {
    Morvex3DVector3* pool = morvex::allocateBuffer<Morvex3DVector3>(usedCount).release();
    if (!pool && usedCount != 0) pool = positions;
    std::uint32_t k = 0;
    for (std::uint32_t v = 0; v < count; ++v) {
        if (!used[v]) continue;
        newNumber[v] = k;
        pool[k++] = positions[v];
    }
    for (std::size_t c = 0; c < corners; ++c)
        if (faces[c] < count) faces[c] = newNumber[faces[c]];
    return pool;
}

const char* const kNotReindexed = ", (not) reindexing (yet)...";

}  // namespace

void Morvex3DObject::simplify() {
    const std::uint32_t vertexCount = _vertexCount;
    const std::uint32_t normalCount = _normalVertexCount;
    const std::uint32_t textureCount = _textureVertexCount;
    const std::size_t corners = 3 * std::size_t{_faceCount};

    // All working memory first: without it the mesh stays as it is. The used
    // flags live in the buckets' memory, which is free once the search is
    // done, unless a pool is larger than it.
    auto earliest = morvex::allocateBuffer<std::uint32_t>(std::max<std::size_t>(vertexCount, 1));
    EqualPositionIndex index;
    if (!earliest || !index.reserve(vertexCount)) return;
    const std::size_t flagCount = std::max({vertexCount, normalCount, textureCount});
    morvex::CBuffer<unsigned char> ownFlags;
    if (flagCount > index.scratchBytes()) {
        ownFlags = morvex::allocateBuffer<unsigned char>(flagCount);
        if (!ownFlags) return;
    }
    unsigned char* const used = ownFlags ? ownFlags.get() : index.scratch();

    morvex::log("Inspecting %i vertices", vertexCount);
    index.findEarliestEqual(_vertices, vertexCount, earliest.get());
    // Re-pointing the corners marks the vertices they use on the way.
    std::memset(used, 0, vertexCount);
    std::uint32_t merged = 0;  // corners, not vertices
    for (std::size_t c = 0; c < corners; ++c) {
        const std::uint32_t v = _faces[c];
        if (v >= vertexCount) continue;
        const std::uint32_t e = earliest[v];
        used[e] = 1;
        if (e != v) {
            _faces[c] = e;
            ++merged;
        }
    }
    morvex::log("%i merged duplicate vertices", merged);

    const std::uint32_t usedVertices = countSet(used, vertexCount);
    morvex::log("%i of %i vertices used%s", usedVertices, vertexCount,
                usedVertices == vertexCount ? "" : ", reindexing...");
    if (usedVertices != vertexCount) {
        Morvex3DVector3* pool = compactPositions(_vertices, vertexCount, usedVertices, used,
                                                 earliest.get(), _faces, corners);
        setVertexCount(usedVertices);
        if (pool != _vertices) {
            std::free(_vertices);
            setVertices(pool);
        }
    }

    // The normal and texture pools are only counted, never compacted.
    const std::uint32_t usedNormals = markUsed(_normals, corners, normalCount, used);
    morvex::log("%i of %i normal vertices used%s", usedNormals, normalCount,
                usedNormals == normalCount ? "" : kNotReindexed);
    const std::uint32_t usedTextures = markUsed(_textures, corners, textureCount, used);
    morvex::log("%i of %i texture vertices used%s", usedTextures, textureCount,
                usedTextures == textureCount ? "" : kNotReindexed);
}
