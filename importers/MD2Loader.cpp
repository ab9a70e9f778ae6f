// The MD2 reader. The whole file is read once and every block is checked to
// lie inside it before anything is built, in 64-bit arithmetic that cannot
// wrap; after that, every read stays inside the file's bytes.
//
// What all frames share (texture coordinates, the faces and textures index
// arrays, and the problems found in them) is worked out once and copied into
// each mesh; the problems are logged again for every frame, exactly as if
// each frame were read on its own.
#include "MD2Loader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../mesh/MeshPools.h"
#include "../platform/FileData.h"
#include "../platform/Log.h"
#include "../platform/Ref.h"
#include "../platform/Text.h"

namespace {

constexpr std::uint32_t kMagic = 0x32504449;  // "IDP2" in file order
constexpr std::uint32_t kVersion = 8;
constexpr std::uint32_t kMaxSkinSize = 65535;
constexpr std::uint32_t kNormalCount = 162;
constexpr std::size_t kHeaderSize = 68;
constexpr std::uint64_t kTextureCoordSize = 4;
constexpr std::uint64_t kTriangleSize = 12;
constexpr std::uint64_t kFrameHeaderSize = 40;  // scale, translate, name
constexpr std::uint64_t kVertexSize = 4;
constexpr std::size_t kNameSize = 16;
constexpr std::size_t kNameOffset = 24;

struct Header {
    std::uint32_t magic, version, skinWidth, skinHeight, frameSize, skinCount, frameVertexCount,
        textureCoordCount, triangleCount, glCommandCount, frameCount, skinOffset,
        textureCoordOffset, triangleOffset, frameOffset, glCommandOffset, endOffset;
};
static_assert(sizeof(Header) == kHeaderSize, "the header is 17 words");

const char* const kTextureCoordOutOfBounds =
    "texture coord out of bounds.  Not Really Bad, but weird output.";
const char* const kNormalIndexOutOfBounds = "normal index out of bounds.  Really Bad.";
const char* const kTriangleIndexOutOfBounds = "triangle index out of bounds.  Really Bad.";
const char* const kTextureIndexOutOfBounds = "Texture index out of bounds.  Really Bad.";
const char* const kOutOfMemory = "MD2 File needs more memory than there is.  Giving up.";

// Copies count little-endian 16-bit values from the file at offset into host
// order.
std::vector<std::uint16_t> readShorts(const unsigned char* file, std::uint32_t offset,
                                      std::size_t count) {
    std::vector<std::uint16_t> values(count);
    if (count) std::memcpy(values.data(), file + offset, count * sizeof(std::uint16_t));
    convertShorts(values.data(), static_cast<std::uint32_t>(count));
    return values;
}

// Does the block of size bytes at offset lie inside a file of length bytes?
// An empty block is never read, so it may stand anywhere. Offset and size
// are below 2^64 - 2^32 (a 32-bit offset, a product of two 32-bit values),
// so the sum cannot wrap.
bool insideFile(std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
    return size == 0 || offset + size <= length;
}

// The name field up to its first zero byte, each byte taken as a Latin-1
// character and written as UTF-8, so that every name is valid text.
std::string frameName(const unsigned char* field) {
    std::size_t length = 0;
    while (length < kNameSize && field[length] != 0) ++length;
    return morvex::textFromLatin1(
        std::string_view(reinterpret_cast<const char*>(field), length));
}

// The texture coordinate of one record; a skin size of 0 gives 0 on its axis.
Morvex3DVector3 textureVertex(std::uint32_t s, std::uint32_t t, std::uint32_t skinWidth,
                              std::uint32_t skinHeight) {
    const float u = skinWidth ? static_cast<float>(s) / static_cast<float>(skinWidth) : 0.0f;
    const float v =
        skinHeight ? 1.0f - static_cast<float>(t) / static_cast<float>(skinHeight) : 0.0f;
    return {u, v, 0.0f};
}

// Everything the meshes of one file share, with the problems found in it.
struct SharedParts {
    std::vector<Morvex3DVector3> textureVertices;
    std::uint32_t textureCoordsBeyondSkin = 0;
    std::vector<std::uint32_t> faces, textures;  // corner order reversed, indices in range
    std::vector<const char*> triangleProblems;   // in triangle order
};

// An index outside its pool is logged and replaced by entry 0, so that every
// mesh keeps all triangles and never points outside a pool (the caller has
// refused files whose triangles would index an empty pool).
SharedParts shareParts(const Header& h, const unsigned char* file) {
    SharedParts parts;
    const std::vector<std::uint16_t> coords =
        readShorts(file, h.textureCoordOffset, 2 * std::size_t{h.textureCoordCount});
    parts.textureVertices.resize(h.textureCoordCount);
    for (std::size_t i = 0; i < h.textureCoordCount; ++i) {
        const std::uint32_t s = coords[2 * i], t = coords[2 * i + 1];
        if (s > h.skinWidth || t > h.skinHeight) ++parts.textureCoordsBeyondSkin;
        parts.textureVertices[i] = textureVertex(s, t, h.skinWidth, h.skinHeight);
    }

    const std::size_t corners = 3 * std::size_t{h.triangleCount};
    const std::vector<std::uint16_t> triangles = readShorts(file, h.triangleOffset, 2 * corners);
    parts.faces.resize(corners);
    parts.textures.resize(corners);
    for (std::size_t t = 0; t < h.triangleCount; ++t) {
        const std::uint16_t* record = &triangles[6 * t];
        bool vertexOutside = false, textureOutside = false;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = record[2 - k], b = record[5 - k];
            vertexOutside |= a >= h.frameVertexCount;
            textureOutside |= b >= h.textureCoordCount;
            parts.faces[3 * t + k] = a < h.frameVertexCount ? a : 0;
            parts.textures[3 * t + k] = b < h.textureCoordCount ? b : 0;
        }
        if (vertexOutside) parts.triangleProblems.push_back(kTriangleIndexOutOfBounds);
        if (textureOutside) parts.triangleProblems.push_back(kTextureIndexOutOfBounds);
    }
    return parts;
}

// Logs the header checks' failures; true when the header may be used.
bool headerIsSound(const Header& h, std::uint64_t length) {
    if (h.magic != kMagic) {
        morvex::log("MD2 Header reports magic 0x%08x, was expecting 0x32504449.  Giving up.",
                    h.magic);
        return false;
    }
    if (h.version != kVersion) {
        morvex::log("MD2 Header reports version %i, was expected 8.  Giving up.", h.version);
        return false;
    }
    if (h.endOffset > length) {
        morvex::log(
            "MD2 Header reports end offset at 0x%08x, but I could only read to 0x%08x. Giving up.",
            h.endOffset, length);
        return false;
    }
    if (h.endOffset < length)
        morvex::log(
            "MD2 Header reports end offset at 0x%08x, but I read to 0x%08x.  Ignoring the last %i "
            "bytes.",
            h.endOffset, length, length - h.endOffset);
    if (h.skinWidth > kMaxSkinSize || h.skinHeight > kMaxSkinSize) {
        morvex::log("MD2 Header reports skin size over 65535.  This isn't possible.  giving up.");
        return false;
    }
    return true;
}

void logHeader(const Header& h) {
    morvex::log("   * Version: %i (should be 8)", h.version);
    morvex::log("   * skin width:    %i", h.skinWidth);
    morvex::log("   * skin height:   %i", h.skinHeight);
    morvex::log("   * frame size:    %i", h.frameSize);
    morvex::log("   * skin count:    %i", h.skinCount);
    morvex::log("   * frame verts.:  %i", h.frameVertexCount);
    morvex::log("   * texture coord count: %i", h.textureCoordCount);
    morvex::log("   * triangle count: %i", h.triangleCount);
    morvex::log("   * frame count: %i", h.frameCount);
    morvex::log("   * skin offset: %i", h.skinOffset);
    morvex::log("   * texture coord offset: %i", h.textureCoordOffset);
    morvex::log("   * triangle offset: %i", h.triangleOffset);
    morvex::log("   * frame offset: %i", h.frameOffset);
    morvex::log("   * glCommand offset: %i", h.glCommandOffset);
    morvex::log("   * end offset: %i", h.endOffset);
}

// Logs why a file with frames cannot be built; true when every block that
// will be read lies inside the file and no triangle must index an empty pool.
bool blocksAreSound(const Header& h, std::uint64_t length) {
    const char* const blockOutside = "MD2 File's %s lies beyond the end of the file.  Giving up.";
    if (!insideFile(h.triangleOffset, kTriangleSize * h.triangleCount, length)) {
        morvex::log(blockOutside, "triangle block");
        return false;
    }
    if (!insideFile(h.textureCoordOffset, kTextureCoordSize * h.textureCoordCount, length)) {
        morvex::log(blockOutside, "texture coord block");
        return false;
    }
    if (!insideFile(h.frameOffset, std::uint64_t{h.frameCount} * h.frameSize, length)) {
        morvex::log(blockOutside, "frame block");
        return false;
    }
    if (h.frameSize < kFrameHeaderSize + kVertexSize * h.frameVertexCount) {
        morvex::log("MD2 Header reports frame size %i, too small for %i vertices.  Giving up.",
                    h.frameSize, h.frameVertexCount);
        return false;
    }
    const char* const emptyPool = "MD2 File has %i triangles but no %s.  Giving up.";
    if (h.triangleCount != 0 && h.frameVertexCount == 0) {
        morvex::log(emptyPool, h.triangleCount, "vertices");
        return false;
    }
    if (h.triangleCount != 0 && h.textureCoordCount == 0) {
        morvex::log(emptyPool, h.triangleCount, "texture coordinates");
        return false;
    }
    return true;
}

// Builds the mesh of the frame record at frame; null when memory runs out.
// vertexNormals is scratch space of one entry per vertex, reused by every frame.
morvex::Ref<Morvex3DObject> buildFrame(const Header& h, const SharedParts& parts,
                                       const unsigned char* frame,
                                       std::vector<std::uint32_t>& vertexNormals) {
    for (std::uint32_t i = 0; i < parts.textureCoordsBeyondSkin; ++i)
        morvex::log(kTextureCoordOutOfBounds);

    std::uint32_t words[6];
    std::memcpy(words, frame, sizeof words);
    convertInts(words, 6);
    float scale[3], translate[3];
    std::memcpy(scale, words, sizeof scale);
    std::memcpy(translate, words + 3, sizeof translate);

    const std::size_t corners = 3 * std::size_t{h.triangleCount};
    morvex::MeshPools pools;
    if (!morvex::allocatePool(pools.vertices, h.frameVertexCount) ||
        !morvex::allocatePool(pools.normalVertices, kNormalCount) ||
        !morvex::allocatePool(pools.normals, corners) ||
        !morvex::copyPool(pools.textureVertices, parts.textureVertices) ||
        !morvex::copyPool(pools.faces, parts.faces) ||
        !morvex::copyPool(pools.textures, parts.textures))
        return nullptr;

    Morvex3DVector3* vertices = pools.vertices.get();
    std::uint32_t* normals = pools.normals.get();
    std::memcpy(pools.normalVertices.get(), anorms, sizeof anorms);
    const unsigned char* record = frame + kFrameHeaderSize;
    for (std::size_t i = 0; i < h.frameVertexCount; ++i, record += kVertexSize) {
        vertices[i] = {static_cast<float>(record[0]) * scale[0] + translate[0],
                       static_cast<float>(record[1]) * scale[1] + translate[1],
                       static_cast<float>(record[2]) * scale[2] + translate[2]};
        const std::uint32_t normal = record[3];
        if (normal >= kNormalCount) morvex::log(kNormalIndexOutOfBounds);
        vertexNormals[i] = normal < kNormalCount ? normal : 0;
    }
    for (const char* problem : parts.triangleProblems) morvex::log(problem);
    for (std::size_t i = 0; i < corners; ++i) normals[i] = vertexNormals[parts.faces[i]];

    pools.faceCount = h.triangleCount;
    pools.vertexCount = h.frameVertexCount;
    pools.textureVertexCount = h.textureCoordCount;
    pools.normalVertexCount = kNormalCount;
    auto mesh = morvex::meshFromPools(pools, frameName(frame + kNameOffset));
    return mesh;
}

MorvexMeshArray* readMD2(const char* path) {
    morvex::log("Loading MD2 File...");
    const std::optional<std::vector<unsigned char>> file = morvex::readWholeFile(path);
    if (!file) {
        morvex::log("Error reading from %@", path);
        morvex::log("MD2 read completed.");
        return nullptr;
    }
    const std::uint64_t length = file->size();
    morvex::log("File opened, %i bytes read", length);
    if (length < kHeaderSize) {
        morvex::log("File is too small to be a valid md2.");
        return nullptr;
    }

    std::uint32_t words[kHeaderSize / sizeof(std::uint32_t)];
    std::memcpy(words, file->data(), kHeaderSize);
    convertInts(words, kHeaderSize / sizeof(std::uint32_t));
    Header h;
    std::memcpy(&h, words, kHeaderSize);
    if (!headerIsSound(h, length)) return nullptr;
    logHeader(h);
    if (h.frameCount == 0) {
        morvex::log("MD2 File reports 0 frames... No model data!");
        return nullptr;
    }
    if (!blocksAreSound(h, length)) return nullptr;

    const SharedParts parts = shareParts(h, file->data());
    std::vector<std::uint32_t> vertexNormals(h.frameVertexCount);
    auto meshes = morvex::make<MorvexMeshArray>(h.frameCount);
    for (std::uint64_t f = 0; f < h.frameCount; ++f) {
        const unsigned char* frame = file->data() + h.frameOffset + f * h.frameSize;
        morvex::Ref<Morvex3DObject> mesh = buildFrame(h, parts, frame, vertexNormals);
        if (!mesh) {
            morvex::log(kOutOfMemory);
            return nullptr;
        }
        mesh->calculateBounds();
        meshes->addObject(mesh.get());
    }
    morvex::log("MD2 read completed.");
    return meshes.detach();
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndianHost = true;
#else
constexpr bool kLittleEndianHost = false;
#endif

// Reads each value's bytes in file order as a little-endian number.
template <class T>
void fromLittleEndian(T* values, std::uint32_t count) {
    if (kLittleEndianHost || !values) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &values[i], sizeof(T));
        T value = 0;
        for (std::size_t b = sizeof(T); b-- > 0;) value = static_cast<T>((value << 8) | bytes[b]);
        values[i] = value;
    }
}

}  // namespace

extern "C" {

MorvexMeshArray* loadMD2File(const char* path) {
    // Nothing may escape a C-linkage function; everything obtained so far is
    // held by owners that free it on the way out.
    try {
        return readMD2(path);
    } catch (const std::bad_alloc&) {
        morvex::log(kOutOfMemory);
        return nullptr;
    }
}

void convertInts(std::uint32_t* values, std::uint32_t count) { fromLittleEndian(values, count); }

void convertShorts(std::uint16_t* values, std::uint32_t count) { fromLittleEndian(values, count); }

}  // extern "C"
