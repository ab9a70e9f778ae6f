// Builds 3DS content for tests and fuzz seeds through lib3ds itself: mesh
// records and keyframer nodes in a Lib3dsFile, written with lib3ds' own
// writer (lib3ds_file_save).
#pragma once

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct FixtureMesh {
    std::string name;
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> texels;
    std::vector<std::array<std::uint16_t, 3>> faces;
    // Groups of four; none means the identity.
    std::optional<std::array<std::array<float, 4>, 4>> matrix = std::nullopt;
};

// A rotation key: the angle in radians about an axis.
struct FixtureRotation {
    std::array<float, 3> axis;
    float angle;
};

struct FixtureNode {
    Lib3dsNodeTypes type = LIB3DS_OBJECT_NODE;
    std::string name;      // an object node's key into the mesh list
    std::string instance;  // an object node's instance name
    // Track keys, key i at frame i; no keys leave the track empty.
    std::vector<std::array<float, 3>> positions, scales;
    std::optional<FixtureRotation> rotation;
    std::uint16_t id = 0;
    std::uint16_t parent = LIB3DS_NO_PARENT;
};

// A node of the given kind; for an object node, name is its key into the
// mesh list and the instance name is empty.
inline FixtureNode fixtureNode(Lib3dsNodeTypes type, const std::string& name, std::uint16_t id) {
    FixtureNode node;
    node.type = type;
    node.name = name;
    node.id = id;
    return node;
}

// Names longer than lib3ds' fields are cut to fit.
template <std::size_t N>
void copyName(char (&field)[N], const std::string& name) {
    std::strncpy(field, name.c_str(), N - 1);
    field[N - 1] = '\0';
}

inline Lib3dsMesh* newFixtureMesh(const FixtureMesh& wanted) {
    Lib3dsMesh* mesh = lib3ds_mesh_new(wanted.name.c_str());
    if (wanted.matrix) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mesh->matrix[r][c] = (*wanted.matrix)[r][c];
    } else {
        lib3ds_matrix_identity(mesh->matrix);
    }
    if (!wanted.points.empty()) {
        lib3ds_mesh_new_point_list(mesh, static_cast<Lib3dsDword>(wanted.points.size()));
        for (std::size_t i = 0; i < wanted.points.size(); ++i)
            std::memcpy(mesh->pointL[i].pos, wanted.points[i].data(), sizeof(Lib3dsVector));
    }
    if (!wanted.texels.empty()) {
        lib3ds_mesh_new_texel_list(mesh, static_cast<Lib3dsDword>(wanted.texels.size()));
        for (std::size_t i = 0; i < wanted.texels.size(); ++i)
            std::memcpy(mesh->texelL[i], wanted.texels[i].data(), sizeof(Lib3dsTexel));
    }
    if (!wanted.faces.empty()) {
        lib3ds_mesh_new_face_list(mesh, static_cast<Lib3dsDword>(wanted.faces.size()));
        for (std::size_t f = 0; f < wanted.faces.size(); ++f)
            for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = wanted.faces[f][k];
    }
    return mesh;
}

// A side x side grid of quads, two triangles each, with a texel per point
// and a little relief.
inline FixtureMesh gridFixtureMesh(const std::string& name, int side) {
    FixtureMesh mesh{name, {}, {}, {}};
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            mesh.points.push_back({float(x), float(y), float(x * y % 3)});
            mesh.texels.push_back({float(x) / side, float(y) / side});
        }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const auto corner = static_cast<std::uint16_t>(y * (side + 1) + x);
            const auto above = static_cast<std::uint16_t>(corner + side + 1);
            mesh.faces.push_back({corner, static_cast<std::uint16_t>(corner + 1), above});
            mesh.faces.push_back({static_cast<std::uint16_t>(corner + 1),
                                  static_cast<std::uint16_t>(above + 1), above});
        }
    return mesh;
}

inline void setLin3Keys(Lib3dsLin3Track& track, const std::vector<std::array<float, 3>>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->tcb.frame = static_cast<Lib3dsIntd>(i);
        std::memcpy(key->value, values[i].data(), sizeof(Lib3dsVector));
        lib3ds_lin3_track_insert(&track, key);
    }
    lib3ds_lin3_track_setup(&track);
}

inline Lib3dsNode* newFixtureNode(const FixtureNode& wanted) {
    Lib3dsNode* node = nullptr;
    switch (wanted.type) {
        case LIB3DS_CAMERA_NODE: node = lib3ds_node_new_camera(); break;
        case LIB3DS_TARGET_NODE: node = lib3ds_node_new_target(); break;
        case LIB3DS_LIGHT_NODE: node = lib3ds_node_new_light(); break;
        case LIB3DS_SPOT_NODE: node = lib3ds_node_new_spot(); break;
        case LIB3DS_AMBIENT_NODE: node = lib3ds_node_new_ambient(); break;
        default: node = lib3ds_node_new_object(); break;
    }
    copyName(node->name, wanted.name);
    node->node_id = wanted.id;
    node->parent_id = wanted.parent;
    if (wanted.type != LIB3DS_OBJECT_NODE) return node;
    Lib3dsObjectData& object = node->data.object;
    copyName(object.instance, wanted.instance);
    setLin3Keys(object.pos_track, wanted.positions);
    setLin3Keys(object.scl_track, wanted.scales);
    if (wanted.rotation) {
        Lib3dsQuatKey* key = lib3ds_quat_key_new();
        key->tcb.frame = 0;
        std::memcpy(key->axis, wanted.rotation->axis.data(), sizeof(Lib3dsVector));
        key->angle = wanted.rotation->angle;
        lib3ds_quat_track_insert(&object.rot_track, key);
        lib3ds_quat_track_setup(&object.rot_track);
    }
    return node;
}

// A Lib3dsFile holding the given meshes and nodes (a node with a parent must
// follow its parent). Free it with lib3ds_file_free.
inline Lib3dsFile* newFixtureFile(const std::vector<FixtureMesh>& meshes,
                                  const std::vector<FixtureNode>& nodes) {
    Lib3dsFile* file = lib3ds_file_new();
    // lib3ds keeps its mesh list, and each list of sibling nodes, sorted by name.
    for (const FixtureMesh& wanted : meshes) lib3ds_file_insert_mesh(file, newFixtureMesh(wanted));
    for (const FixtureNode& wanted : nodes) lib3ds_file_insert_node(file, newFixtureNode(wanted));
    return file;
}

// Writes the meshes and nodes as a 3DS file at path; false when lib3ds fails.
inline bool saveFixtureFile(const std::string& path, const std::vector<FixtureMesh>& meshes,
                            const std::vector<FixtureNode>& nodes) {
    Lib3dsFile* file = newFixtureFile(meshes, nodes);
    const bool saved = lib3ds_file_save(file, path.c_str()) != 0;
    lib3ds_file_free(file);
    return saved;
}
