// The 3DS loader: reads a 3DS file through lib3ds and turns it into meshes.
//
// Each top-level object node that names a mesh with faces becomes one mesh,
// placed by the node's position, rotation and scale tracks at time 0.5. Only
// when no top-level node yields a mesh are the file's mesh records converted
// instead, each in its own coordinates. Every mesh has its Y and Z axes
// exchanged, the corner order of its triangles reversed and one flat normal
// entry per corner.
//
// lib3ds' records are declared here by their tags only, so that clients need
// lib3ds' headers just when they call lib3DSNodeToObject themselves.
#pragma once

#include "../mesh/Morvex3DObject.h"
#include "../mesh/MorvexMeshArray.h"
#include "../platform/Export.h"

struct Lib3dsFile;
struct Lib3dsNode;
struct Lib3dsMesh;

extern "C" {

// The meshes of the 3DS file at path (UTF-8; only ASCII paths are loaded),
// holding one reference that the caller owns; an empty array when nothing in
// the file converts; null when there is no path, the path is not ASCII or
// lib3ds cannot read the file.
MORVEX_EXPORT MorvexMeshArray* load3DSFile(const char* path);

// One object node (looked up by its name in file's mesh list) or one mesh
// record into a new mesh, holding one reference that the caller owns, with
// its bounds not yet computed; null when nothing was converted. Exactly one
// of node and mesh is given. Triangles that name a point the mesh does not
// have are dropped, and texture indices beyond the texels name texel 0, so
// that every index of the result lies inside its pool; each is logged.
MORVEX_EXPORT Morvex3DObject* lib3DSNodeToObject(Lib3dsFile* file, Lib3dsNode* node,
                                                 Lib3dsMesh* mesh);

// Replaces v (x, y, z) by its row transform through matrix (laid out as a
// Lib3dsMatrix): each of the first three rows gives one coordinate as the
// single-precision dot product with (x, y, z) plus the row's fourth element.
// The fourth row is not read.
MORVEX_EXPORT void matrixVector(const float matrix[4][4], float v[3]);

}  // extern "C"
