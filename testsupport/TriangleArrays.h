// A triangle mesh as two plain arrays, the form the benchmarks' grids and the
// Assimp scene helper share.
#pragma once

#include <cstdint>
#include <vector>

#include <MorvexCore/mesh/Morvex3DVector3.h>

struct TriangleArrays {
    std::vector<Morvex3DVector3> positions;
    std::vector<std::uint32_t> faces;  // three corners per triangle
};
