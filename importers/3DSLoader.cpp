#include "3DSLoader.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "3DSChecker.h"
#include "../mesh/MeshPools.h"
#include "../platform/FileData.h"
#include "../platform/Log.h"
#include "../platform/MemoryLimit.h"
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

struct IoFree {
    void operator()(Lib3dsIo* io) const noexcept { lib3ds_io_free(io); }
};

// The file's bytes as lib3ds reads them through its I/O callbacks. Bytes
// beyond the end read as zeros, which end every chunk walk of lib3ds. The
// checker has bounded what lib3ds reads; should it read far more than the
// file holds all the same, every later read fails and gives zeros, which
// ends every walk too, and the load fails.
class MemoryReader {
public:
    MemoryReader(const unsigned char* bytes, std::size_t size)
        : bytes_(bytes), size_(size), budget_(32 * std::uint64_t{size} + (1u << 20)) {}

    bool exhausted() const { return exhausted_; }

    static Lib3dsBool error(void* self) { return static_cast<MemoryReader*>(self)->exhausted_; }

    static long seek(void* self, long offset, Lib3dsIoSeek origin) {
        auto& reader = *static_cast<MemoryReader*>(self);
        const std::int64_t base = origin == LIB3DS_SEEK_SET   ? 0
                                  : origin == LIB3DS_SEEK_CUR ? reader.position_
                                                              : static_cast<std::int64_t>(reader.size_);
        if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() / 2 - base)
            return -1;
        reader.position_ = base + offset;
        return 0;
    }

    static long tell(void* self) { return static_cast<long>(static_cast<MemoryReader*>(self)->position_); }

    // lib3ds reads one value at a time, mostly of 2 or 4 bytes: those copy
    // without a call.
    static std::size_t read(void* self, void* buffer, std::size_t size) {
        auto& reader = *static_cast<MemoryReader*>(self);
        const std::uint64_t at = static_cast<std::uint64_t>(reader.position_);
        if (reader.position_ < 0 || at > reader.size_ || size > reader.size_ - at ||
            size > reader.budget_)
            return reader.readBeyond(buffer, size);
        reader.budget_ -= size;
        reader.position_ += static_cast<std::int64_t>(size);
        const unsigned char* from = reader.bytes_ + at;
        switch (size) {
            case 2: std::memcpy(buffer, from, 2); break;
            case 4: std::memcpy(buffer, from, 4); break;
            default: std::memcpy(buffer, from, size); break;
        }
        return size;
    }

    static std::size_t write(void*, const void*, std::size_t) { return 0; }

private:
    // A read that reaches beyond the file or beyond the budget.
    std::size_t readBeyond(void* buffer, std::size_t size) {
        std::memset(buffer, 0, size);
        if (exhausted_ || size > budget_) {
            exhausted_ = true;  // from now on every read comes here
            budget_ = 0;
            return 0;
        }
        budget_ -= size;
        const std::uint64_t at = static_cast<std::uint64_t>(position_);
        if (position_ >= 0 && at < size_)
            std::memcpy(buffer, bytes_ + at, std::min<std::uint64_t>(size, size_ - at));
        position_ += static_cast<std::int64_t>(size);
        return size;
    }

    const unsigned char* bytes_;
    std::uint64_t size_;
    std::uint64_t budget_;
    std::int64_t position_ = 0;
    bool exhausted_ = false;
};

// lib3ds' records of the file at path, read from memory after the checker
// has passed its bytes; null when the file cannot be read or is refused.
std::unique_ptr<Lib3dsFile, FileFree> readChecked(const char* path) {
    const std::optional<std::vector<unsigned char>> bytes = morvex::readWholeFile(path);
    if (!bytes || !morvex::threeDSFileIsSound(bytes->data(), bytes->size())) return nullptr;
    MemoryReader reader(bytes->data(), bytes->size());
    std::unique_ptr<Lib3dsIo, IoFree> io(lib3ds_io_new(&reader, &MemoryReader::error,
                                                       &MemoryReader::seek, &MemoryReader::tell,
                                                       &MemoryReader::read, &MemoryReader::write));
    std::unique_ptr<Lib3dsFile, FileFree> file(io ? lib3ds_file_new() : nullptr);
    // lib3ds_file_free releases whatever a failed read had linked in.
    if (!file || !lib3ds_file_read(file.get(), io.get()) || reader.exhausted()) return nullptr;
    return file;
}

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

// The bytes that converting the mesh record takes at most.
std::uint64_t bytesFor(const Lib3dsMesh& record) {
    const MeshView mesh = viewOf(record);
    if (mesh.faces == 0) return 0;
    return sizeof(Morvex3DObject) + sizeof(record.name) +
           sizeof(Morvex3DVector3) * (std::uint64_t{mesh.points} + mesh.texels + 1) +
           (3 * sizeof(Morvex3DVector3) + 9 * sizeof(std::uint32_t)) * std::uint64_t{mesh.faces};
}

// What the load's meshes need at most: one mesh per object node that names a
// mesh with faces (nodes naming one record each get their own copy), else
// one per record of the mesh list. Worked out before anything is converted,
// so that a file of many nodes over one large mesh cannot ask for more memory
// than the machine has.
std::uint64_t bytesNeeded(Lib3dsFile& file) {
    std::uint64_t total = 0;
    for (Lib3dsNode* node = file.nodes; node; node = node->next)
        if (node->type == LIB3DS_OBJECT_NODE)
            if (const Lib3dsMesh* named = lib3ds_file_mesh_by_name(&file, node->name))
                total += bytesFor(*named);
    if (total == 0)
        for (const Lib3dsMesh* mesh = file.meshes; mesh; mesh = mesh->next) total += bytesFor(*mesh);
    return total;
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
    // Paths outside ASCII are refused as lib3ds' own loader, which opens by
    // an 8-bit name, would have to.
    if (!morvex::isAscii(path)) {
        morvex::log("Error loading %@", path);
        return nullptr;
    }
    std::unique_ptr<Lib3dsFile, FileFree> file;
    try {
        file = readChecked(path);
    } catch (const std::bad_alloc&) {
    }
    if (!file) {
        morvex::log("Error loading %@", path);
        return nullptr;
    }
    try {
        morvex::log("3DSL Loaded %@", path);
        if (bytesNeeded(*file) > morvex::physicalMemory()) {
            morvex::log(kOutOfMemory);
            return nullptr;
        }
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
