// The plain algorithms that the library's fast smoothing and vertex merging
// must match bit for bit: a scan of every corner per vertex, and a
// comparison of every pair of vertices. Used by the differential tests and
// by the benchmarks, to show the growth that the fast means avoids.
#pragma once

#include <MorvexCore/mesh/Morvex3DObject.h>

// smoothNormals by scanning all 3 x faceCount corners once per vertex.
void referenceSmoothNormals(Morvex3DObject& mesh);

// simplify by comparing every pair of vertices and rescanning the corners
// for each equal pair and for each used vertex; same log lines.
void referenceSimplify(Morvex3DObject& mesh);
