/*
 * Smoothing and merging change a mesh in place, the MD2 reader builds new meshes from bytes, and
 * the OBJ check only reads its text. The four share no state and can be called in any order. Where
 * a result depends on the order of steps, as in the smoothing and the log lines, that order is
 * part of what is compared.
 */
#include "testsupport/ReferenceAlgorithms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <MorvexCore/platform/Log.h>

// Sums the normals at all corners of a vertex into the pool entry numbered after its first corner,
// and points those corners there. A vertex at corners 2 and 3 ends with index 2 at both and the
// normalized sum in pool[2]. Vertices go in ascending order, and a later one may read an entry
// that an earlier one has overwritten, so another order can give other normals.
void referenceSmoothNormals(Morvex3DObject& mesh) {
    const std::uint32_t corners = 3 * mesh.faceCount();
    // A first corner can be as high as corners - 1, so a smaller pool leaves the mesh unchanged.
    if (mesh.normalVertexCount() < corners) return;
    std::uint32_t* faces = mesh.faces();
    std::uint32_t* normals = mesh.normals();
    Morvex3DVector3* pool = mesh.normalVertices();
    for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        Morvex3DVector3 sum{0.0f, 0.0f, 0.0f};
        std::uint32_t count = 0;
        std::uint32_t first = 0xFFFFFFFFu;
        for (std::uint32_t i = 0; i < corners; ++i) {
            if (faces[i] != v) continue;
            if (count == 0) first = i;
            ++count;
            // An index outside the pool adds nothing to the sum, but its corner is still
            // redirected below.
            if (normals[i] < mesh.normalVertexCount()) {
                sum.x = sum.x + pool[normals[i]].x;
                sum.y = sum.y + pool[normals[i]].y;
                sum.z = sum.z + pool[normals[i]].z;
            }
            normals[i] = first;
        }
        // With a single corner the pool entry stays as it is; only the corner's index has changed.
        if (count >= 2) {
            NormalizeMorvex3DVector3(&sum);
            pool[first] = sum;
        }
    }
}

namespace {

// Counts the distinct pool entries that the corners name, skipping indices outside the pool: 1, 1,
// 5 with a pool of 4 gives 1. The marks stay in flags, which needs room for poolCount bytes, for
// the caller to read.
std::uint32_t countUsed(const std::uint32_t* indices, std::uint32_t corners, std::uint32_t poolCount,
                        unsigned char* flags) {
    std::fill(flags, flags + poolCount, 0);
    for (std::uint32_t c = 0; c < corners; ++c)
        if (indices[c] < poolCount) flags[indices[c]] = 1;
    return static_cast<std::uint32_t>(std::count(flags, flags + poolCount, 1));
}

}  // namespace

void referenceSimplify(Morvex3DObject& mesh) {
    const std::uint32_t v = mesh.vertexCount(), tv = mesh.textureVertexCount(),
                        nv = mesh.normalVertexCount();
    const std::uint32_t corners = 3 * mesh.faceCount();
    // One buffer serves all three counts, so it has the size of the largest pool; the 1 avoids a
    // request for zero bytes.
    auto* used = static_cast<unsigned char*>(std::malloc(std::max({v, tv, nv, 1u})));
    std::uint32_t* faces = mesh.faces();
    Morvex3DVector3* pos = mesh.vertices();

    morvex::log("Inspecting %i vertices", v);
    std::uint32_t merged = 0;
    // Written as i + 1 < v because v - 1 would wrap round for an empty mesh.
    for (std::uint32_t i = 0; i + 1 < v; ++i)
        for (std::uint32_t j = i + 1; j < v; ++j)
            if (vectorsAreEqual(&pos[i], &pos[j]))
                for (std::uint32_t c = 0; c < corners; ++c)
                    if (faces[c] == j) {
                        faces[c] = i;
                        // Counts redirected corners, not vertices: a duplicate used by three
                        // corners adds 3, an unused one adds 0.
                        ++merged;
                    }
    morvex::log("%i merged duplicate vertices", merged);

    const std::uint32_t n = countUsed(faces, corners, v, used);
    morvex::log("%i of %i vertices used%s", n, v, n == v ? "" : ", reindexing...");
    if (n != v) {
        auto* fresh = static_cast<Morvex3DVector3*>(std::malloc(std::size_t{n} * sizeof(Morvex3DVector3)));
        std::uint32_t k = 0;
        for (std::uint32_t old = 0; old < v; ++old) {
            if (!used[old]) continue;
            fresh[k] = pos[old];
            // k never exceeds old, so a corner renumbered here cannot match a later old. With 0, 2
            // and 3 used, 2 becomes 1 and then 3 becomes 2.
            for (std::uint32_t c = 0; c < corners; ++c)
                if (faces[c] == old) faces[c] = k;
            ++k;
        }
        mesh.setVertexCount(n);
        // The old pool may go only now that its used entries are copied; pos must not be read
        // after this.
        std::free(pos);
        mesh.setVertices(fresh);
    }

    // This overwrites the vertex marks, so it must follow the renumbering. Normals and texture
    // vertices are only counted; their pools and indices stay as they are.
    const std::uint32_t m = countUsed(mesh.normals(), corners, nv, used);
    morvex::log("%i of %i normal vertices used%s", m, nv, m == nv ? "" : ", (not) reindexing (yet)...");
    const std::uint32_t t = countUsed(mesh.textures(), corners, tv, used);
    morvex::log("%i of %i texture vertices used%s", t, tv, t == tv ? "" : ", (not) reindexing (yet)...");
    std::free(used);
}

namespace {

const char* const kMD2TextureCoordLine =
    "texture coord out of bounds.  Not Really Bad, but weird output.";
const char* const kMD2NormalLine = "normal index out of bounds.  Really Bad.";
const char* const kMD2TriangleLine = "triangle index out of bounds.  Really Bad.";
const char* const kMD2TextureIndexLine = "Texture index out of bounds.  Really Bad.";

}  // namespace

MD2Reference referenceReadMD2(const std::vector<std::uint8_t>& file) {
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    auto u16 = [&](std::size_t at) { return std::uint32_t(file[at] | file[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto f32 = [&](std::size_t at) {
        const std::uint32_t bits = u32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const std::uint32_t skinWidth = u32(8), skinHeight = u32(12), frameSize = u32(16),
                        vertexCount = u32(24), coordCount = u32(28), triangleCount = u32(32),
                        frameCount = u32(40), coordOffset = u32(48), triangleOffset = u32(52),
                        frameOffset = u32(56);
    MD2Reference ref;
    // Texture coordinates and triangles are read again for each frame, so one bad entry gives its
    // log line once per frame.
    for (std::size_t f = 0; f < frameCount; ++f) {
        MD2ReferenceMesh mesh;
        for (std::size_t i = 0; i < coordCount; ++i) {
            const std::uint32_t s = u16(coordOffset + 4 * i), t = u16(coordOffset + 4 * i + 2);
            // A coordinate equal to the skin size still passes.
            if (s > skinWidth || t > skinHeight) ref.lines.push_back(kMD2TextureCoordLine);
            const float u = skinWidth == 0 ? 0.0f : float(s) / float(skinWidth);
            // Flips the vertical axis: t = 64 on a skin 256 high gives 0.75. A zero size gives 0
            // instead of a division by zero.
            const float v = skinHeight == 0 ? 0.0f : 1.0f - float(t) / float(skinHeight);
            mesh.textureVertices.push_back({u, v, 0.0f});
        }
        // A frame starts with three scale floats, then three offsets at byte 12, the name at 24
        // and the vertices from 40, four bytes each: x, y, z and a normal index.
        const std::size_t frame = frameOffset + f * frameSize;
        std::vector<std::uint32_t> normalOf;
        for (std::size_t i = 0; i < vertexCount; ++i) {
            const std::size_t at = frame + 40 + 4 * i;
            Morvex3DVector3 p;
            float* axes[3] = {&p.x, &p.y, &p.z};
            for (int k = 0; k < 3; ++k) {
                // The product is rounded to float by itself before the offset is added; a single
                // fused step could differ in the last bit.
                const float product = float(file[at + k]) * f32(frame + 4 * k);
                *axes[k] = product + f32(frame + 12 + 4 * k);
            }
            mesh.vertices.push_back(p);
            if (file[at + 3] >= 162) ref.lines.push_back(kMD2NormalLine);
            normalOf.push_back(file[at + 3] < 162 ? file[at + 3] : 0);
        }
        for (std::size_t t = 0; t < triangleCount; ++t) {
            const std::size_t at = triangleOffset + 12 * t;
            bool badVertex = false, badTexture = false;
            // Corners are taken last to first, which reverses the winding: 5 6 7 in the file
            // becomes 7 6 5.
            for (int k = 2; k >= 0; --k) {
                std::uint32_t a = u16(at + 2 * k), b = u16(at + 6 + 2 * k);
                // A bad index becomes 0 before normalOf is read. The flags keep it to one line of
                // each kind per triangle, even with three bad corners.
                if (a >= vertexCount) badVertex = true, a = 0;
                if (b >= coordCount) badTexture = true, b = 0;
                mesh.faces.push_back(a);
                mesh.normals.push_back(normalOf[a]);
                mesh.textures.push_back(b);
            }
            if (badVertex) ref.lines.push_back(kMD2TriangleLine);
            if (badTexture) ref.lines.push_back(kMD2TextureIndexLine);
        }
        const char* name = reinterpret_cast<const char*>(&file[frame + 24]);
        // A name may fill all 16 bytes without a terminator.
        mesh.name.assign(name, strnlen(name, 16));
        ref.meshes.push_back(mesh);
    }
    return ref;
}

// Gathers the facts over the whole text and decides at the end, so "mtllib" counts even after the
// word that makes the text refused. A "newmtl" line is final: "map_Kd" before it counts, after it
// not.
bool referenceObjRefused(const std::string& text) {
    bool library = false, material = false, unsafe = false;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // The explicit length 4 keeps the zero byte in the set. At the end of the text min turns
        // npos into the size; "\r\n" just yields an extra empty line.
        const std::size_t end = std::min(text.find_first_of(std::string("\n\r\f\0", 4), begin), text.size());
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
        const std::string word = line.substr(0, line.find_first_of(" \t"));
        std::string folded = word;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Compared in exact case, unlike the prefixes below, which use the folded word.
        if (word == "mtllib") {
            library = true;
        } else if (word.rfind("newmtl", 0) == 0) {
            material = true;
        } else if (!material && !word.empty()) {
            for (const char* prefix : {"map_", "bump", "disp", "norm"})
                unsafe = unsafe || folded.rfind(prefix, 0) == 0;
            unsafe = unsafe || word[0] == 'a';
        }
    }
    return library && unsafe;
}
