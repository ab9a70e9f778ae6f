// What the drawing benchmarks share: their mesh, a table of entry points that
// do nothing, and the floors, built as a shared library of their own.
//
// On this machine (AMD Zen 3) an indirect call whose target lies more than
// 4 GiB away costs markedly more than a near one, and a PIE executable is
// mapped that far from the shared libraries. In use, the library and the GL
// driver are both shared libraries; so here the table and the floor loops
// are one too, and the library's loop and the floor loops make near calls
// alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include <MorvexCore/MorvexCore.h>

#define DRAWING_FLOORS_EXPORT __attribute__((visibility("default")))

// A wavy grid of 250 x 200 squares (two triangles each) in the unit square,
// with a normal and a texture coordinate per grid point, indexed like the
// positions; phase moves the waves. Without normals, the first normal index
// is the absent marker.
inline constexpr std::uint32_t kDrawingGridTriangles = 100'000;
DRAWING_FLOORS_EXPORT morvex::Ref<Morvex3DObject> drawingGrid(float phase, bool withNormals);

// A rendering context whose table of entry points does nothing.
DRAWING_FLOORS_EXPORT morvex::Ref<morvex::RenderingContext> makeNullContext();

// The bare loop making plain drawing's calls for each corner: glTexCoord2fv,
// glNormal3fv and glVertex3fv with the pool entries that the indices name,
// or, for a mesh without normals, glTexCoord2f and glVertex3f.
DRAWING_FLOORS_EXPORT void plainFloor(morvex::RenderingContext* context, const Morvex3DObject& mesh);
DRAWING_FLOORS_EXPORT void plainFloorWithoutNormals(morvex::RenderingContext* context,
                                                    const Morvex3DObject& mesh);

// The bare loop making the blend's four calls per corner with the same
// interpolation of normal and position, without scaling the normal back to
// unit length.
DRAWING_FLOORS_EXPORT void blendedFloor(morvex::RenderingContext* context, const Morvex3DObject& a,
                                        const Morvex3DObject& b, double t);
