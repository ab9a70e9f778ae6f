/*
 * Nested-loop versions of normal smoothing and vertex merging, which edit the given mesh in place
 * through its raw arrays. Both rescan all corners for each vertex they handle, so the cost grows
 * with vertices times corners. The merging function also logs its counts, and reuses one flag
 * buffer for the three pools.
 */
#include "support/ReferenceAlgorithms.h"

#include <algorithm>
#include <cstdlib>

#include <MorvexCore/platform/Log.h>

void referenceSmoothNormals(Morvex3DObject& mesh) {
    const std::uint32_t corners = 3 * mesh.faceCount();
    // A smoothed normal is stored at a corner's own index, so the pool needs an entry for each
    // corner.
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
            if (normals[i] < mesh.normalVertexCount()) {
                sum.x = sum.x + pool[normals[i]].x;
                sum.y = sum.y + pool[normals[i]].y;
                sum.z = sum.z + pool[normals[i]].z;
            }
            // If corners 0 and 4 use v, both end up holding 0, and pool[0] receives the normalized
            // sum.
            normals[i] = first;
        }
        if (count >= 2) {
            NormalizeMorvex3DVector3(&sum);
            pool[first] = sum;
        }
    }
}

namespace {

// The flags stay set for the caller to read; the buffer must hold at least poolCount bytes.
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
    auto* used = static_cast<unsigned char*>(std::malloc(std::max({v, tv, nv, 1u})));
    std::uint32_t* faces = mesh.faces();
    Morvex3DVector3* pos = mesh.vertices();

    morvex::log("Inspecting %i vertices", v);
    std::uint32_t merged = 0;
    // Writing i + 1 < v avoids v - 1, which would wrap for an empty pool. Once j's corners move to
    // i, none name j, so the lowest equal vertex wins.
    for (std::uint32_t i = 0; i + 1 < v; ++i)
        for (std::uint32_t j = i + 1; j < v; ++j)
            if (vectorsAreEqual(&pos[i], &pos[j]))
                for (std::uint32_t c = 0; c < corners; ++c)
                    if (faces[c] == j) {
                        faces[c] = i;
                        ++merged;
                    }
    morvex::log("%i merged duplicate vertices", merged);

    const std::uint32_t n = countUsed(faces, corners, v, used);
    morvex::log("%i of %i vertices used%s", n, v, n == v ? "" : ", reindexing...");
    if (n != v) {
        auto* fresh = static_cast<Morvex3DVector3*>(std::malloc(std::size_t{n} * sizeof(Morvex3DVector3)));
        std::uint32_t k = 0;
        // This pass needs the flags before the next countUsed clears them. k never exceeds old, so
        // a corner already renumbered cannot match a later old.
        for (std::uint32_t old = 0; old < v; ++old) {
            if (!used[old]) continue;
            fresh[k] = pos[old];
            for (std::uint32_t c = 0; c < corners; ++c)
                if (faces[c] == old) faces[c] = k;
            ++k;
        }
        mesh.setVertexCount(n);
        std::free(pos);
        mesh.setVertices(fresh);
    }

    const std::uint32_t m = countUsed(mesh.normals(), corners, nv, used);
    morvex::log("%i of %i normal vertices used%s", m, nv, m == nv ? "" : ", (not) reindexing (yet)...");
    const std::uint32_t t = countUsed(mesh.textures(), corners, tv, used);
    morvex::log("%i of %i texture vertices used%s", t, tv, t == tv ? "" : ", (not) reindexing (yet)...");
    std::free(used);
}
