#include "3DSLoader.h"

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "../mesh/MeshPools.h"
#include "../platform/Log.h"
#include "../platform/Ref.h"
#include "../platform/Text.h"

namespace {

// Every track is sampled at this time of the animation.
constexpr float kSampleTime = 0.5f;

const char* const kOutOfMemory = "   * Not enough memory for the mesh; skipped";

Morvex3DObject* outOfMemory() {
    morvex::log(kOutOfMemory);
    return nullptr;
}

struct FileFree {
    void operator()(Lib3dsFile* file) const noexcept { lib3ds_file_free(file); }
};

// A name field of lib3ds up to its first zero byte (or its end), as text.
template <std::size_t N>
std::string nameText(const char (&field)[N]) {
    return morvex::textFromLegacyBytes(std::string_view(field, strnlen(field, N)));
}

// One row of the transform: the products and the sums between them in
// single precision, left to right, then the row's fourth element in double.
inline float transformRow(const float row[4], float x, float y, float z) {
    float sum = row[0] * x;
    sum = sum + row[1] * y;
    sum = sum + row[2] * z;
    return static_cast<float>(static_cast<double>(sum) + static_cast<double>(row[3]));
}

struct Row3 {
    float x, y, z;
};

inline Row3 transform(const float m[4][4], const float v[3]) {
    return {transformRow(m[0], v[0], v[1], v[2]), transformRow(m[1], v[0], v[1], v[2]),
            transformRow(m[2], v[0], v[1], v[2])};
}

// The parts of a mesh record that the conversion reads; a count whose list
// is missing counts as 0, so that no list is read past its end.
struct MeshView {
    std::uint32_t points, texels, faces;
    const Lib3dsPoint* pointL;
    const Lib3dsTexel* texelL;
    const Lib3dsFace* faceL;
};

MeshView viewOf(const Lib3dsMesh& mesh) {
    return {mesh.pointL ? mesh.points : 0, mesh.texelL ? mesh.texels : 0,
            mesh.faceL ? mesh.faces : 0, mesh.pointL, mesh.texelL, mesh.faceL};
}

inline bool facePointsExist(const Lib3dsFace& face, std::uint32_t points) {
    return face.points[0] < points && face.points[1] < points && face.points[2] < points;
}

// lib3ds does not compare corner indices with the point count, and texture
// indices repeat the position indices. Triangles naming a missing point are
// left out; corners whose texel is missing use texel 0.
struct FaceCheck {
    std::uint32_t kept = 0;
    std::uint32_t missingTexels = 0;
};

FaceCheck checkFaces(const MeshView& mesh) {
    FaceCheck check;
    for (std::uint32_t f = 0; f < mesh.faces; ++f) {
        const Lib3dsFace& face = mesh.faceL[f];
        if (!facePointsExist(face, mesh.points)) continue;
        ++check.kept;
        if (mesh.texels)
            for (const Lib3dsWord corner : face.points) check.missingTexels += corner >= mesh.texels;
    }
    return check;
}

// Position, scale and rotation of a node at the sample time; a mesh record
// on its own stays where it is.
struct Placement {
    Lib3dsVector position{0.0f, 0.0f, 0.0f};
    Lib3dsVector scale{1.0f, 1.0f, 1.0f};
    Lib3dsQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    bool rotated = false;
};

Placement sample(Lib3dsNode& node) {
    Placement placement;
    Lib3dsObjectData& object = node.data.object;
    lib3ds_lin3_track_eval(&object.pos_track, placement.position, kSampleTime);
    lib3ds_quat_track_eval(&object.rot_track, placement.rotation, kSampleTime);
    lib3ds_lin3_track_eval(&object.scl_track, placement.scale, kSampleTime);
    placement.rotated = true;
    return placement;
}

Morvex3DObject* convert(Lib3dsMesh& record, Placement placement, std::string name) {
    const MeshView mesh = viewOf(record);
    if (mesh.faces == 0) return nullptr;

    const FaceCheck check = checkFaces(mesh);
    if (check.kept != mesh.faces)
        morvex::log("   * Dropped %i of %i faces: a corner names a point beyond the %i points",
                    mesh.faces - check.kept, mesh.faces, mesh.points);
    if (check.kept == 0) return nullptr;
    if (check.missingTexels)
        morvex::log("   * %i corners name a texel beyond the %i texels and use texel 0",
                    check.missingTexels, mesh.texels);
    // The normal pool has three entries per face and its count is 32 bits.
    if (check.kept > std::numeric_limits<std::uint32_t>::max() / 3) return outOfMemory();
    const std::uint32_t faceCount = check.kept;
    const std::uint32_t corners = 3 * faceCount;

    Lib3dsMatrix working;
    std::memcpy(working, record.matrix, sizeof working);
    if (placement.rotated) lib3ds_matrix_rotate(working, placement.rotation);

    // Every pool is zero-filled; the texture pool keeps one entry for an
    // empty texel list, so that corners that use texel 0 have a target.
    constexpr morvex::BufferFill zero = morvex::BufferFill::Zero;
    morvex::MeshPools pools;
    pools.vertexCount = mesh.points;
    if (!morvex::allocatePool(pools.vertices, mesh.points, zero)) return outOfMemory();
    Morvex3DVector3* vertices = pools.vertices.get();
    const float* p = placement.position;
    const float* s = placement.scale;
    for (std::uint32_t i = 0; i < mesh.points; ++i) {
        const Row3 r = transform(working, mesh.pointL[i].pos);
        // Y and Z exchange places; the triangles' corner order is reversed below.
        vertices[i] = {r.x * s[0] + p[0], r.z * s[2] + p[2], r.y * s[1] + p[1]};
    }

    pools.textureVertexCount = mesh.texels;
    if (!morvex::allocatePool(pools.textureVertices, mesh.texels ? mesh.texels : 1, zero))
        return outOfMemory();
    Morvex3DVector3* texels = pools.textureVertices.get();
    for (std::uint32_t i = 0; i < mesh.texels; ++i)
        texels[i] = {mesh.texelL[i][0], mesh.texelL[i][1], 0.0f};

    pools.normalVertexCount = corners;
    if (!morvex::allocatePool(pools.normalVertices, corners, zero)) return outOfMemory();
    Morvex3DVector3* normalVertices = pools.normalVertices.get();
    pools.faceCount = faceCount;
    morvex::log("3DSL Vertices: %i Textures: %i Normals: %i  Faces: %i", mesh.points,
                mesh.texels, corners, faceCount);

    if (!morvex::allocatePool(pools.faces, corners, zero) ||
        !morvex::allocatePool(pools.textures, corners, zero) ||
        !morvex::allocatePool(pools.normals, corners, zero))
        return outOfMemory();
    std::uint32_t* faces = pools.faces.get();
    std::uint32_t* textures = pools.textures.get();
    std::uint32_t* normals = pools.normals.get();

    std::uint32_t out = 0;
    for (std::uint32_t f = 0; f < mesh.faces; ++f) {
        const Lib3dsFace& face = mesh.faceL[f];
        if (!facePointsExist(face, mesh.points)) continue;
        const std::uint32_t e = 3 * out++;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t corner = face.points[2 - k];
            faces[e + k] = corner;
            textures[e + k] = corner < mesh.texels ? corner : 0;
            normals[e + k] = e + 2 - k;
        }
        const Row3 n = transform(working, face.normal);
        normalVertices[e] = normalVertices[e + 1] = normalVertices[e + 2] = {n.x, n.z, n.y};
    }
    auto object = morvex::meshFromPools(pools, std::move(name));
    morvex::log("3DSL import complete");
    return object.detach();
}

// Bounds for a converted mesh, then into the array, which keeps the only
// reference.
void keep(MorvexMeshArray& meshes, Morvex3DObject* converted) {
    const auto mesh = morvex::adopt(converted);
    if (!mesh) return;
    mesh->calculateBounds();
    meshes.addObject(mesh.get());
}

}  // namespace

extern "C" {

void matrixVector(const float matrix[4][4], float v[3]) {
    const Row3 r = transform(matrix, v);
    v[0] = r.x;
    v[1] = r.y;
    v[2] = r.z;
}

Morvex3DObject* lib3DSNodeToObject(Lib3dsFile* file, Lib3dsNode* node, Lib3dsMesh* mesh) {
    if (node && mesh) {
        morvex::log("Node and mesh to the loader?  what's going on!  giving up.");
        return nullptr;
    }
    try {
        if (mesh) return convert(*mesh, Placement{}, nameText(mesh->name));
        if (!node || node->type != LIB3DS_OBJECT_NODE) return nullptr;
        std::string instance = nameText(node->data.object.instance);
        morvex::log("   * Node's instance: [%s]", instance);
        // The lookup goes by the node's name; the instance only names the result.
        Lib3dsMesh* named = file ? lib3ds_file_mesh_by_name(file, node->name) : nullptr;
        if (!named || viewOf(*named).faces == 0) return nullptr;
        return convert(*named, sample(*node), std::move(instance));
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

MorvexMeshArray* load3DSFile(const char* path) {
    morvex::log("3DSL Loading %@...", path);
    // lib3ds opens the file by an 8-bit name; only ASCII names mean the same
    // file there as here.
    if (!morvex::isAscii(path)) {
        morvex::log("Error loading %@", path);
        return nullptr;
    }
    std::unique_ptr<Lib3dsFile, FileFree> file(lib3ds_file_load(path));
    if (!file) {
        morvex::log("Error loading %@", path);
        return nullptr;
    }
    try {
        morvex::log("3DSL Loaded %@", path);
        auto meshes = morvex::make<MorvexMeshArray>();
        std::uint32_t number = 0;
        for (Lib3dsNode* node = file->nodes; node; node = node->next, ++number) {
            morvex::log("Node %i's name: %s  Type: [%i]", number, nameText(node->name), node->type);
            keep(*meshes, lib3DSNodeToObject(file.get(), node, nullptr));
        }
        if (meshes->count() == 0) {
            morvex::log("nodes contained no meshes.  Falling back to mesh-searching...");
            // The numbering goes on from the node pass.
            for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next, ++number) {
                morvex::log("Mesh %i's name: %s", number, nameText(mesh->name));
                keep(*meshes, lib3DSNodeToObject(file.get(), nullptr, mesh));
            }
        }
        file.reset();
        morvex::log("3DSL import complete");
        return meshes.detach();
    } catch (const std::bad_alloc&) {
        morvex::log(kOutOfMemory);
        return nullptr;
    }
}

}  // extern "C"
