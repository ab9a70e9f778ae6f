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

#include "../platform/Log.h"
#include "CBuffer.h"
#include "Morvex3DObject.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Cells are 2^-13 wide on every axis. The width is a power of two, so a
// coordinate's cell and its offset inside the cell are computed exactly.
constexpr double kCellsPerUnit = 8192.0;
// At and beyond this magnitude neighbouring floats lie more than the
// tolerance apart, and the largest float below it lies more than the
// tolerance below it: such a coordinate equals only itself, and its bit
// pattern serves as its cell (grid cell codes stay below 2^22, every such
// pattern above).
constexpr float kGridLimit = 256.0f;
constexpr std::uint32_t kGridCodeOffset = 1u << 21;
// An upper bound on the exact difference of two coordinates that
// vectorsAreEqual accepts (1e-5, plus at most half an ulp of the float
// subtraction near 1e-5, which is below 1e-12), in cell widths. A coordinate
// nearer than this to a cell border may have equals in the cell beyond it.
constexpr double kReach = 1.0001e-5 * kCellsPerUnit;

struct CellKey {
    std::uint32_t axis[3];
    bool operator==(const CellKey& other) const noexcept {
        return axis[0] == other.axis[0] && axis[1] == other.axis[1] && axis[2] == other.axis[2];
    }
};

// One axis of a position's cell, and whether the cells below and above it
// on that axis may hold equal positions.
struct AxisCell {
    std::uint32_t code;
    bool below, above;
};

AxisCell axisCell(float coordinate) noexcept {
    if (!(std::fabs(coordinate) < kGridLimit)) {
        std::uint32_t bits;
        std::memcpy(&bits, &coordinate, sizeof bits);
        return {bits, false, false};
    }
    const double scaled = static_cast<double>(coordinate) * kCellsPerUnit;
    const double cell = std::floor(scaled);
    const double offset = scaled - cell;
    return {static_cast<std::uint32_t>(static_cast<std::int32_t>(cell)) + kGridCodeOffset,
            offset < kReach, offset > 1.0 - kReach};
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
        std::size_t capacity = 16;
        while (capacity < 2 * std::size_t{count}) capacity *= 2;  // at most half full
        table_ = morvex::allocateBuffer<std::uint32_t>(capacity);
        next_ = morvex::allocateBuffer<std::uint32_t>(std::max<std::size_t>(count, 1));
        if (!table_ || !next_) return false;
        std::fill(table_.get(), table_.get() + capacity, kNone);
        mask_ = capacity - 1;
        return true;
    }

    // earliest[j]: the lowest i below j whose position vectorsAreEqual
    // accepts with that of j, or j itself when there is none.
    void findEarliestEqual(const Morvex3DVector3* positions, std::uint32_t count,
                           std::uint32_t* earliest) {
        positions_ = positions;
        for (std::uint32_t j = 0; j < count; ++j) {
            earliest[j] = j;
            const Morvex3DVector3& p = positions[j];
            if (!isFinite(p)) continue;  // equal to no vertex, itself included
            const AxisCell cells[3] = {axisCell(p.x), axisCell(p.y), axisCell(p.z)};
            std::uint32_t* own = slotOf({{cells[0].code, cells[1].code, cells[2].code}});
            std::uint32_t best = j;
            bool copy = false;
            for (std::uint32_t r = *own; r != kNone; r = next_[r]) {
                if (sameValue(positions[r], p)) {
                    earliest[j] = earliest[r];
                    copy = true;
                    break;
                }
                if (vectorsAreEqual(&positions[r], &p)) best = std::min(best, r);
            }
            if (copy) continue;
            best = std::min(best, earliestInNeighbours(cells, p));
            earliest[j] = best;
            next_[j] = *own;
            *own = j;
        }
    }

private:
    // The lowest entered vertex equal to p in the cells next to p's own
    // that may hold one, or kNone.
    std::uint32_t earliestInNeighbours(const AxisCell (&cells)[3], const Morvex3DVector3& p) {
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
                    const std::uint32_t* slot = slotOf({{codes[0][x], codes[1][y], codes[2][z]}});
                    for (std::uint32_t r = *slot; r != kNone; r = next_[r])
                        if (vectorsAreEqual(&positions_[r], &p)) best = std::min(best, r);
                }
        return best;
    }

    CellKey keyOf(std::uint32_t vertex) const noexcept {
        const Morvex3DVector3& p = positions_[vertex];
        return {{axisCell(p.x).code, axisCell(p.y).code, axisCell(p.z).code}};
    }

    static std::uint64_t hash(const CellKey& key) noexcept {
        std::uint64_t h = (key.axis[0] + 1) * 0x9E3779B97F4A7C15ull;
        h = (h ^ key.axis[1]) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ key.axis[2]) * 0x165667B19E3779F9ull;
        return h ^ (h >> 32);
    }

    // The slot whose chain holds the cell's vertices, or the empty slot
    // where the cell belongs.
    std::uint32_t* slotOf(const CellKey& key) noexcept {
        for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
            const std::uint32_t head = table_[i];
            if (head == kNone || keyOf(head) == key) return &table_[i];
        }
    }

    morvex::CBuffer<std::uint32_t> table_;  // head vertex of each cell's chain
    morvex::CBuffer<std::uint32_t> next_;   // next vertex of the same cell
    std::size_t mask_ = 0;
    const Morvex3DVector3* positions_ = nullptr;
};

// Clears flags 0 ... poolCount - 1, sets the flag of every index below
// poolCount, and answers how many flags are set.
std::uint32_t markUsed(const std::uint32_t* indices, std::size_t corners, std::uint32_t poolCount,
                       unsigned char* flags) {
    std::memset(flags, 0, poolCount);
    for (std::size_t c = 0; c < corners; ++c)
        if (indices[c] < poolCount) flags[indices[c]] = 1;
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < poolCount; ++i) used += flags[i];
    return used;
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

    // All working memory first: without it the mesh stays as it is.
    auto used = morvex::allocateBuffer<unsigned char>(
        std::max({std::size_t{vertexCount}, std::size_t{normalCount}, std::size_t{textureCount},
                  std::size_t{1}}));
    auto earliest = morvex::allocateBuffer<std::uint32_t>(std::max<std::size_t>(vertexCount, 1));
    EqualPositionIndex index;
    if (!used || !earliest || !index.reserve(vertexCount)) return;

    morvex::log("Inspecting %i vertices", vertexCount);
    index.findEarliestEqual(_vertices, vertexCount, earliest.get());
    std::uint32_t merged = 0;  // corners, not vertices
    for (std::size_t c = 0; c < corners; ++c) {
        const std::uint32_t v = _faces[c];
        if (v < vertexCount && earliest[v] != v) {
            _faces[c] = earliest[v];
            ++merged;
        }
    }
    morvex::log("%i merged duplicate vertices", merged);

    const std::uint32_t usedVertices = markUsed(_faces, corners, vertexCount, used.get());
    morvex::log("%i of %i vertices used%s", usedVertices, vertexCount,
                usedVertices == vertexCount ? "" : ", reindexing...");
    if (usedVertices != vertexCount) {
        Morvex3DVector3* pool = compactPositions(_vertices, vertexCount, usedVertices, used.get(),
                                                 earliest.get(), _faces, corners);
        setVertexCount(usedVertices);
        if (pool != _vertices) {
            std::free(_vertices);
            setVertices(pool);
        }
    }

    // The normal and texture pools are only counted, never compacted.
    const std::uint32_t usedNormals = markUsed(_normals, corners, normalCount, used.get());
    morvex::log("%i of %i normal vertices used%s", usedNormals, normalCount,
                usedNormals == normalCount ? "" : kNotReindexed);
    const std::uint32_t usedTextures = markUsed(_textures, corners, textureCount, used.get());
    morvex::log("%i of %i texture vertices used%s", usedTextures, textureCount,
                usedTextures == textureCount ? "" : kNotReindexed);
}
