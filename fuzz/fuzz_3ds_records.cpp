// Fuzz target: lib3DSNodeToObject on mesh records and object nodes built
// from the input, as lib3ds could hand them back from any file: counts and
// corner indices unchecked, any float, names without a terminating zero.
// This reaches the conversion with records that lib3ds' own reader would
// crash on first (its face normals read points at unchecked indices).
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FuzzBytes.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MeshChecks.h"

namespace {

Lib3dsMesh* meshFrom(Bytes& in) {
    Lib3dsMesh* mesh = lib3ds_mesh_new("m");
    in.read(mesh->name, sizeof mesh->name);  // may lack its zero byte
    in.read(mesh->matrix, sizeof mesh->matrix);
    const unsigned points = in.next<std::uint8_t>(), texels = in.next<std::uint8_t>(),
                   faces = in.next<std::uint8_t>();
    if (points) {
        lib3ds_mesh_new_point_list(mesh, points);
        in.read(mesh->pointL, points * sizeof(Lib3dsPoint));
    }
    if (texels) {
        lib3ds_mesh_new_texel_list(mesh, texels);
        in.read(mesh->texelL, texels * sizeof(Lib3dsTexel));
    }
    if (faces) {
        lib3ds_mesh_new_face_list(mesh, faces);
        for (unsigned f = 0; f < faces; ++f) {
            in.read(mesh->faceL[f].points, sizeof mesh->faceL[f].points);
            in.read(mesh->faceL[f].normal, sizeof mesh->faceL[f].normal);
        }
    }
    return mesh;
}

void keysFrom(Bytes& in, Lib3dsLin3Track& track) {
    for (unsigned k = in.next<std::uint8_t>() % 4; k > 0; --k) {
        Lib3dsLin3Key* key = lib3ds_lin3_key_new();
        key->tcb.frame = in.next<std::uint8_t>() % 8;
        in.read(key->value, sizeof key->value);
        lib3ds_lin3_track_insert(&track, key);
    }
    lib3ds_lin3_track_setup(&track);
}

void check(Morvex3DObject* converted) {
    const auto mesh = morvex::adopt(converted);
    if (!mesh) return;
    if (firstIndexOutsidePool(*mesh)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LogSilencer silence;
    Bytes in(data, size);
    const bool throughNode = in.next<std::uint8_t>() & 1;
    Lib3dsFile* file = lib3ds_file_new();
    Lib3dsMesh* mesh = meshFrom(in);
    lib3ds_file_insert_mesh(file, mesh);
    if (!throughNode) {
        check(lib3DSNodeToObject(file, nullptr, mesh));
    } else {
        Lib3dsNode* node = lib3ds_node_new_object();
        // lib3ds looks meshes up with strcmp; its reader always ends names.
        mesh->name[sizeof mesh->name - 1] = '\0';
        std::strcpy(node->name, mesh->name);
        in.read(node->data.object.instance, sizeof node->data.object.instance);
        keysFrom(in, node->data.object.pos_track);
        keysFrom(in, node->data.object.scl_track);
        node->parent_id = LIB3DS_NO_PARENT;
        lib3ds_file_insert_node(file, node);
        check(lib3DSNodeToObject(file, node, nullptr));
    }
    lib3ds_file_free(file);
    return 0;
}
