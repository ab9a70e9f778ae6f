// The loader of FBX, OBJ, DXF and COLLADA (dae) files: imports the file into
// a scene (platform/fbx), writes a dump of the scene's node tree to the log,
// and turns every mesh attribute of the tree into one triangle mesh.
//
// Meshes come in the order of a post-order walk (a node's subtree before
// its own meshes, children in order). Each mesh has one position and one
// normal per control point, placed by its node's global transform (normals
// by its inverse transpose, unit length), and the texture coordinates of
// the diffuse UV set. Corners that name nothing in their pool are logged and
// name entry 0.
#pragma once

#include <string>

#include "../mesh/Morvex3DObject.h"
#include "../mesh/Morvex3DVector3.h"
#include "../mesh/MorvexMeshArray.h"
#include "../platform/Export.h"
#include "../platform/fbx/FbxImport.h"
#include "../platform/fbx/FbxMath.h"
#include "../platform/fbx/FbxScene.h"

extern "C" {

// The manager every scene object is made on: null until the first load
// creates it (a failed creation is tried again by the next load), then kept
// for the life of the process. Loads that start at once create only one.
MORVEX_EXPORT extern morvex::fbx::KFbxSdkManager* SDKManager;

// Loads the model file at path (UTF-8; null is no path, and only creates the
// manager): a new array that the caller owns, possibly empty, each mesh with
// its bounds calculated; or null when the file cannot be read (logged).
// Every importer and scene that a load creates is gone when it returns.
//   auto meshes = morvex::adopt(loadFBXFile(path));
MORVEX_EXPORT MorvexMeshArray* loadFBXFile(const char* path);

}  // extern "C"

// Appends to meshes one mesh (bounds calculated) for each mesh attribute in
// the subtree of node, post-order. depth is handed on increased by one for
// each level and has no other effect. Walks with a stack of its own, so
// that no tree is too deep.
MORVEX_EXPORT void searchForMeshes(morvex::fbx::KFbxNode* node, MorvexMeshArray* meshes, int depth);

// Writes the lines of node and its whole subtree to the log, pre-order,
// node standing at depth depth. Walks with a stack of its own.
MORVEX_EXPORT void dumpNodes(morvex::fbx::KFbxNode* node, int depth);

// Four blanks per level of depth; the empty string for 0 (and below).
MORVEX_EXPORT std::string depthSpace(int n);

// One mesh attribute into a new mesh that the caller owns, its bounds not
// yet calculated; null (logged) for a null mesh, or when memory runs out.
// Meshes that are not all triangles are converted through a triangulated
// copy made on SDKManager (the scene's mesh stays as it is).
MORVEX_EXPORT Morvex3DObject* fbxMeshToObject(morvex::fbx::KFbxMesh* mesh);

// Turns v by rx about X, then -ry about Y, then rz about Z (degrees), in
// double, rounding the steps' results to float.
MORVEX_EXPORT void vectorRotate(Morvex3DVector3& v, double rx, double ry, double rz);

// v becomes (x', y', z') with x' = m(0,0) x + m(0,1) y + m(0,2) z + m(0,3),
// likewise y' from row 1 and z' from row 2: the upper 3 x 4 block applied
// to the column vector (x, y, z, 1). Row 3 is not read.
MORVEX_EXPORT void matrixVector(morvex::fbx::KFbxMatrix* m, Morvex3DVector3* v);
