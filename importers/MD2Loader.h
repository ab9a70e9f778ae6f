// The reader of MD2 files, the little-endian keyframe-animated model format:
// one mesh per animation frame, all frames sharing the file's triangles and
// texture coordinates, so that any two meshes of one file can be blended.
#pragma once

#include <cstdint>

#include "../mesh/Morvex3DVector3.h"
#include "../mesh/MorvexMeshArray.h"
#include "../platform/Export.h"

extern "C" {

// The MD2 format's published table of 162 precomputed vertex normals, in the
// format's order; a frame's vertex names its normal by a row of this table.
MORVEX_EXPORT extern const Morvex3DVector3 anorms[162];

// Loads the MD2 file at path (UTF-8; null is no path): a new array that the
// caller owns, one mesh per frame in frame order, each with its bounds
// calculated; or null when the file cannot be read or is not a sound MD2
// file. Every step and every problem goes to the log. Never an empty array.
//   auto meshes = morvex::adopt(loadMD2File(path));
MORVEX_EXPORT MorvexMeshArray* loadMD2File(const char* path);

// Bring count 32-bit (or 16-bit) values just read from an MD2 file from
// little-endian order into the host's order, in place. Nothing to do on a
// little-endian host.
MORVEX_EXPORT void convertInts(std::uint32_t* values, std::uint32_t count);
MORVEX_EXPORT void convertShorts(std::uint16_t* values, std::uint32_t count);

}  // extern "C"
