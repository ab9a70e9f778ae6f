// Splitting one polygon into triangles, for the geometry converter. Internal
// header: not installed. Self-contained, so that tests can compile it in.
#pragma once

#include <cstddef>
#include <vector>

namespace morvex::fbx {

struct PolygonPoint {
    double x, y, z;
};

// Appends 3 (n - 2) corner numbers (0 to n - 1) to triangles: n - 2 triangles
// that cover the polygon of the n corners without overlap, each with its
// corners in the polygon's order, so that every triangle keeps the polygon's
// winding. Works in the polygon's best-fit plane (its Newell normal) by ear
// clipping, concave polygons included, and polygons whose outline passes a
// point twice (a hole joined to the outline by a bridge edge): a corner that
// lies on a candidate ear blocks it only when one of its edges enters the
// ear. When clipping gets stuck (self-intersecting outlines) a bounded number
// of rescans and then the most convex corner go on. Outlines without a plane
// (all corners collinear or equal, or a coordinate not finite) become a fan
// from corner 0. Nothing for n < 3.
//
// An ear is tested against the corners that can reach into it: those that
// do not turn left and those that share their point with another corner
// (EarTest::Blockers), found through a 2-d tree once there are more than a
// few; the next ear and the most convex corner are found through sets over
// the corner order: O(n log n) for ordinary outlines, and a budget on the
// tests' work bounds the rest (beyond it a test that looks at many corners
// takes the ear as blocked). EarTest::EveryCorner is the plain clipper that
// the tests compare the faster one against: every corner tested in a list,
// the outline walked for the next ear and the most convex corner.
enum class EarTest { Blockers, EveryCorner };
void triangulatePolygon(const std::vector<PolygonPoint>& corners, std::vector<int>& triangles,
                        EarTest test = EarTest::Blockers);

}  // namespace morvex::fbx
