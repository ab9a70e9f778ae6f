#include "CornerMerge.h"

#include <cstring>
#include <memory>
#include <new>

namespace morvex::fbx {

namespace {

// The vertex's bytes of all streams, each stream in 16 bytes of its own,
// zero-padded.
struct Key {
    std::uint64_t words[6];
    bool operator==(const Key& other) const noexcept {
        return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) | (words[2] ^ other.words[2]) |
                (words[3] ^ other.words[3]) | (words[4] ^ other.words[4]) | (words[5] ^ other.words[5])) == 0;
    }
};

// A stream's bytes as two words, read with loads of fixed size for the usual
// sizes (no byte buffer in between, which would stall the loads after it).
inline void streamWords(const unsigned char* bytes, std::size_t size, std::uint64_t& low,
                        std::uint64_t& high) noexcept {
    if (size == 12) {
        std::uint32_t tail;
        std::memcpy(&low, bytes, 8);
        std::memcpy(&tail, bytes + 8, 4);
        high = tail;
    } else if (size == 8) {
        std::memcpy(&low, bytes, 8);
        high = 0;
    } else {
        unsigned char padded[16] = {};
        std::memcpy(padded, bytes, size);
        std::memcpy(&low, padded, 8);
        std::memcpy(&high, padded + 8, 8);
    }
}

// Keys of any layout of streams.
struct AnyLayout {
    const VertexStream* streams;
    std::size_t streamCount;
    void operator()(std::uint32_t vertex, Key& key) const noexcept {
        key = Key{};
        for (std::size_t s = 0; s < streamCount; ++s)
            streamWords(static_cast<const unsigned char*>(streams[s].data) + vertex * streams[s].stride,
                        streams[s].size, key.words[2 * s], key.words[2 * s + 1]);
    }
};

// The same keys for the layouts of Assimp's meshes: the first kCount of
// position, normal and UV, of 12, 12 and 8 bytes, read without the loop over
// the streams and the tests of their sizes.
template <std::size_t kCount>
struct AssimpLayout {
    static_assert(kCount >= 1 && kCount <= 3, "position, normal, UV");
    const unsigned char* data[3] = {};
    std::size_t stride[3] = {};
    explicit AssimpLayout(const VertexStream* streams) noexcept {
        for (std::size_t s = 0; s < kCount; ++s) {
            data[s] = static_cast<const unsigned char*>(streams[s].data);
            stride[s] = streams[s].stride;
        }
    }
    static bool fits(const VertexStream* streams, std::size_t streamCount) noexcept {
        constexpr std::size_t sizes[3] = {12, 12, 8};
        if (streamCount != kCount) return false;
        for (std::size_t s = 0; s < kCount; ++s)
            if (streams[s].size != sizes[s]) return false;
        return true;
    }
    void operator()(std::uint32_t vertex, Key& key) const noexcept {
        streamWords(data[0] + vertex * stride[0], 12, key.words[0], key.words[1]);
        if constexpr (kCount > 1)
            streamWords(data[1] + vertex * stride[1], 12, key.words[2], key.words[3]);
        else
            key.words[2] = key.words[3] = 0;
        if constexpr (kCount > 2)
            streamWords(data[2] + vertex * stride[2], 8, key.words[4], key.words[5]);
        else
            key.words[4] = key.words[5] = 0;
    }
};

inline std::uint64_t rotl(std::uint64_t x, int r) noexcept { return (x << r) | (x >> (64 - r)); }

// The words' products are independent of one another, so that the hashes
// of a batch overlap; the finish mixes every bit into every other.
inline std::uint64_t hashOf(const Key& key) noexcept {
    std::uint64_t h = key.words[0] * 0x9E3779B97F4A7C15ull;
    h += rotl(key.words[1] * 0xC2B2AE3D27D4EB4Full, 13);
    h += rotl(key.words[2] * 0x165667B19E3779F9ull, 23);
    h += rotl(key.words[3] * 0x27D4EB2F165667C5ull, 31);
    h += rotl(key.words[4] * 0x94D049BB133111EBull, 41);
    h += rotl(key.words[5] * 0xBF58476D1CE4E5B9ull, 53);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// The numbering with keys read by keyOf; cornerCount > 0.
template <class KeyOf>
bool number(const std::uint32_t* corners, std::size_t cornerCount, std::size_t vertexCount, const KeyOf& keyOf,
            std::uint32_t* remap, std::uint32_t* first, std::size_t& distinct) noexcept {
    // At most min(corners, vertices) distinct vertices. The table starts
    // small and doubles whenever it is half full, so that it stays as small
    // as the distinct vertices allow (and in cache when they are few).
    const std::size_t most = cornerCount < vertexCount ? cornerCount : vertexCount;
    std::size_t slots = 1024;
    std::size_t mask = slots - 1;
    // A slot holds the hash's upper half and the number + 1 (0: empty); the
    // first vertex of each number stands for it.
    std::unique_ptr<std::uint64_t[]> table(new (std::nothrow) std::uint64_t[slots]());
    std::unique_ptr<std::uint64_t[]> hashOfNumber(new (std::nothrow) std::uint64_t[most]);
    if (!table || !hashOfNumber) return false;
    constexpr std::uint64_t kTag = 0xFFFFFFFF00000000ull;
    const auto grow = [&]() noexcept {
        const std::size_t bigger = slots * 2;
        std::unique_ptr<std::uint64_t[]> next(new (std::nothrow) std::uint64_t[bigger]());
        if (!next) return false;
        for (std::size_t n = 0; n < distinct; ++n) {
            std::size_t slot = hashOfNumber[n] & (bigger - 1);
            while (next[slot] != 0) slot = (slot + 1) & (bigger - 1);
            next[slot] = (hashOfNumber[n] & kTag) | (std::uint64_t{n} + 1);
        }
        table = std::move(next);
        slots = bigger;
        mask = bigger - 1;
        return true;
    };

    // Hashes are worked out a batch ahead, and their slots fetched meanwhile.
    constexpr std::size_t kBatch = 32;
    std::uint64_t hashes[kBatch];
    Key keys[kBatch];
    for (std::size_t begin = 0; begin < cornerCount; begin += kBatch) {
        const std::size_t end = begin + kBatch < cornerCount ? begin + kBatch : cornerCount;
        // Room for the whole batch first, so that the prefetched slots stay.
        if (2 * (distinct + kBatch) > slots && !grow()) return false;
        for (std::size_t c = begin; c < end; ++c) {
            keyOf(corners[c], keys[c - begin]);
            hashes[c - begin] = hashOf(keys[c - begin]);
            __builtin_prefetch(&table[hashes[c - begin] & mask]);
        }
        for (std::size_t c = begin; c < end; ++c) {
            const std::uint32_t vertex = corners[c];
            if (remap[vertex] != ~0u) continue;
            const std::uint64_t hash = hashes[c - begin];
            const std::uint64_t tag = hash & kTag;
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t entry = table[slot];
                if (entry == 0) {
                    const std::uint32_t number = static_cast<std::uint32_t>(distinct++);
                    first[number] = vertex;
                    hashOfNumber[number] = hash;
                    table[slot] = tag | (std::uint64_t{number} + 1);
                    remap[vertex] = number;
                    break;
                }
                if ((entry & kTag) == tag) {
                    const std::uint32_t number = static_cast<std::uint32_t>(entry) - 1;
                    Key theirs;
                    keyOf(first[number], theirs);
                    if (keys[c - begin] == theirs) {
                        remap[vertex] = number;
                        break;
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace

bool numberDistinctCorners(const std::uint32_t* corners, std::size_t cornerCount, std::size_t vertexCount,
                           const VertexStream* streams, std::size_t streamCount, std::uint32_t* remap,
                           std::uint32_t* firstVertex, std::size_t& distinct) noexcept {
    distinct = 0;
    if (streamCount > 3) return false;
    for (std::size_t s = 0; s < streamCount; ++s)
        if (streams[s].size > 16) return false;
    for (std::size_t v = 0; v < vertexCount; ++v) remap[v] = ~0u;
    if (cornerCount == 0) return true;
    if (AssimpLayout<3>::fits(streams, streamCount))
        return number(corners, cornerCount, vertexCount, AssimpLayout<3>(streams), remap, firstVertex, distinct);
    if (AssimpLayout<2>::fits(streams, streamCount))
        return number(corners, cornerCount, vertexCount, AssimpLayout<2>(streams), remap, firstVertex, distinct);
    if (AssimpLayout<1>::fits(streams, streamCount))
        return number(corners, cornerCount, vertexCount, AssimpLayout<1>(streams), remap, firstVertex, distinct);
    return number(corners, cornerCount, vertexCount, AnyLayout{streams, streamCount}, remap, firstVertex, distinct);
}

}  // namespace morvex::fbx
