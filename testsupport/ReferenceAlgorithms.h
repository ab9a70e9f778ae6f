// The plain algorithms that the library's fast code must match bit for bit:
// smoothing by a scan of every corner per vertex, vertex merging by a
// comparison of every pair of vertices, and the MD2 reader done one frame at
// a time straight from the file's bytes, and the OBJ check in front of
// Assimp line by line over strings. Used by the differential and loader
// tests and by the benchmarks, to show the growth that the fast means avoid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <MorvexCore/mesh/Morvex3DObject.h>

// smoothNormals by scanning all 3 x faceCount corners once per vertex.
void referenceSmoothNormals(Morvex3DObject& mesh);

// simplify by comparing every pair of vertices and rescanning the corners
// for each equal pair and for each used vertex; same log lines.
void referenceSimplify(Morvex3DObject& mesh);

// What the MD2 reader must give for a file: per frame the mesh, and the log
// lines written between the header lines and "MD2 read completed.". The
// reader shares work between frames; this does none, so the two are changed
// together.
struct MD2ReferenceMesh {
    std::string name;
    std::vector<Morvex3DVector3> vertices, textureVertices;
    std::vector<std::uint32_t> faces, textures, normals;
};
struct MD2Reference {
    std::vector<MD2ReferenceMesh> meshes;
    std::vector<std::string> lines;
};

// file must be a well-formed MD2 file the reader accepts.
MD2Reference referenceReadMD2(const std::vector<std::uint8_t>& file);

// Whether the check in front of Assimp refuses an OBJ text: a line whose
// first word is "mtllib" names a library, and before the first line whose
// first word begins with "newmtl" a first word begins with 'a' or, in any
// case, with "map_", "bump", "disp" or "norm". Lines end at \n, \r, \f and
// \0; the first word follows spaces and tabs and ends at one.
bool referenceObjRefused(const std::string& text);
