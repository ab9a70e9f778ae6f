// The geometry converter: polygons into triangles that cover them without
// overlap (convex, concave, holes joined by a bridge, degenerate outlines,
// combs and spirals of thousands of corners), the copy's layers laid out for
// the new corners, and the polygons of the assimp-testmodels OBJ files that
// hold holes and a 936-corner outline.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <MorvexCore/platform/fbx/PolygonTriangulation.h>

#include "FbxTestCase.h"
#include "CaseName.h"
#include "testsupport/PolygonShapes.h"

using namespace morvex::fbx;

namespace {

struct Vec {
    double x, y, z;
};
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }

Vec at(const std::vector<FbxPoint>& points, int i) { return {points[i].x, points[i].y, points[i].z}; }

// Twice the polygon's area, as a vector along its normal (Newell).
Vec newell(const std::vector<FbxPoint>& points) {
    Vec n{0, 0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec a = at(points, static_cast<int>(i)), b = at(points, static_cast<int>((i + 1) % points.size()));
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

class FbxTriangulationTest : public FbxTest {
protected:
    // The corners (numbers into points) of the triangles that the converter
    // makes of the one polygon 0, 1, ..., n - 1 over points.
    std::vector<int> triangulate(const std::vector<FbxPoint>& points) {
        std::vector<int> polygon(points.size());
        for (std::size_t i = 0; i < polygon.size(); ++i) polygon[i] = static_cast<int>(i);
        return triangulate(points, polygon);
    }
    std::vector<int> triangulate(const std::vector<FbxPoint>& points, const std::vector<int>& polygon) {
        FbxOwned<KFbxMesh> mesh(buildFbxMesh(manager, "m", points, {polygon}));
        FbxOwned<KFbxGeometryConverter> converter(KFbxGeometryConverter::Create(manager, ""));
        FbxOwned<KFbxMesh> copy(converter->TriangulateMesh(mesh.get()));
        EXPECT_TRUE(copy);
        if (!copy) return {};
        EXPECT_EQ(copy->GetNode(), nullptr);
        for (int p = 0; p < copy->GetPolygonCount(); ++p) EXPECT_EQ(copy->GetPolygonSize(p), 3);
        return polygonCorners(*copy);
    }
};

// Every triangle names corners of the polygon in the polygon's order; the
// count is n - 2.
void expectTrianglesOfThePolygon(const std::vector<int>& corners, const std::vector<int>& polygon) {
    ASSERT_EQ(corners.size(), 3 * (polygon.size() - 2));
    std::vector<int> position(3);
    std::vector<int> sorted = polygon;
    std::sort(sorted.begin(), sorted.end());
    const bool namesEachPointOnce = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    for (std::size_t t = 0; t < corners.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const auto found = std::find(polygon.begin(), polygon.end(), corners[t + k]);
            ASSERT_NE(found, polygon.end());
            position[k] = static_cast<int>(found - polygon.begin());
        }
        // Corner numbers within the polygon rise from the triangle's first
        // corner (the outline's order, not reversed); where the outline
        // names a point twice, the corner's number is not known.
        if (namesEachPointOnce) {
            EXPECT_LT(position[0], position[1]) << "triangle " << t / 3;
            EXPECT_LT(position[1], position[2]) << "triangle " << t / 3;
        }
    }
}

// The triangles turn as the polygon does and their areas add up to its own.
void expectCover(const std::vector<FbxPoint>& outline, const std::vector<FbxPoint>& points,
                 const std::vector<int>& corners) {
    const Vec normal = newell(outline);
    const double area = length(normal) / 2;
    ASSERT_GT(area, 0);
    const Vec unit{normal.x / (2 * area), normal.y / (2 * area), normal.z / (2 * area)};
    double sum = 0;
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const Vec a = at(points, corners[t]), b = at(points, corners[t + 1]), c = at(points, corners[t + 2]);
        const Vec n = cross(b - a, c - a);
        EXPECT_GE(dot(n, unit), -1e-9 * area) << "triangle " << t / 3 << " turns against the polygon";
        sum += length(n) / 2;
    }
    EXPECT_NEAR(sum, area, 1e-9 * area);
}

struct ObjPolygons {
    std::vector<FbxPoint> points;
    FbxPolygons faces;
};

// The positions and faces of an OBJ file (1-based, possibly negative
// position numbers; texture and normal numbers ignored).
ObjPolygons readObj(const std::string& path) {
    ObjPolygons obj;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            FbxPoint p{};
            words >> p.x >> p.y >> p.z;
            obj.points.push_back(p);
        } else if (kind == "f") {
            std::vector<int> face;
            for (std::string corner; words >> corner;) {
                const int number = std::stoi(corner.substr(0, corner.find('/')));
                face.push_back(number < 0 ? static_cast<int>(obj.points.size()) + number : number - 1);
            }
            obj.faces.push_back(face);
        }
    }
    return obj;
}

struct PolygonCase {
    const char* what;
    std::vector<FbxPoint> points;
    bool covers;  // a sound outline, whose triangles must cover it exactly
};

class FbxPolygonTest : public FbxTriangulationTest, public testing::WithParamInterface<PolygonCase> {};

TEST_P(FbxPolygonTest, BecomesNMinus2TrianglesInItsOwnOrder) {
    const PolygonCase& c = GetParam();
    const std::vector<int> corners = triangulate(c.points);
    std::vector<int> polygon(c.points.size());
    for (std::size_t i = 0; i < polygon.size(); ++i) polygon[i] = static_cast<int>(i);
    expectTrianglesOfThePolygon(corners, polygon);
    if (c.covers) expectCover(c.points, c.points, corners);
}

std::vector<FbxPoint> reversed(std::vector<FbxPoint> points) {
    std::reverse(points.begin(), points.end());
    return points;
}

// Turned out of every axis plane: (x, y) -> a tilted plane through (1, 2, 3).
std::vector<FbxPoint> tilted(const std::vector<FbxPoint>& points) {
    std::vector<FbxPoint> out;
    for (const FbxPoint& p : points)
        out.push_back({1 + 0.6 * p.x - 0.48 * p.y, 2 + 0.8 * p.y * 0.6, 3 + 0.8 * p.x + 0.36 * p.y});
    return out;
}

// Each corner moved by a few billionths: coordinates that agree in all but
// their last bits.
std::vector<FbxPoint> nudged(std::vector<FbxPoint> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].x += 1e-9 * static_cast<double>(i % 5);
        points[i].y += 1e-9 * static_cast<double>(i % 3);
    }
    return points;
}

// A square ring: the outline, then a bridge to the hole, the hole the other
// way round, and back over the bridge, so that two corners come twice.
const std::vector<FbxPoint> kRing = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0},
                                     {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}};

std::vector<FbxPoint> star(int points, double inner) {
    std::vector<FbxPoint> out;
    for (int i = 0; i < 2 * points; ++i) {
        const double angle = 3.141592653589793 * i / points, r = i % 2 ? inner : 1.0;
        out.push_back({r * std::cos(angle), r * std::sin(angle), 0});
    }
    return out;
}

// A star-shaped outline of n corners with radii from a fixed sequence.
std::vector<FbxPoint> jagged(int n) {
    std::vector<FbxPoint> out;
    unsigned state = 12345;
    for (int i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        const double r = 0.2 + (state >> 8) % 1000 / 1000.0, angle = 2 * 3.141592653589793 * i / n;
        out.push_back({r * std::cos(angle), r * std::sin(angle), 0.5});
    }
    return out;
}

std::vector<FbxPoint> repeatedSquare(int times) {
    std::vector<FbxPoint> out;
    for (int i = 0; i < times; ++i)
        for (const FbxPoint& p : std::vector<FbxPoint>{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}) out.push_back(p);
    return out;
}

// n corners at random places on a grid of side side: an outline that
// crosses itself all over, on which clipping gets stuck.
std::vector<FbxPoint> scribble(int n, unsigned side, unsigned seed) {
    std::vector<FbxPoint> out;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = (seed >> 8) % side;
        seed = seed * 1664525u + 1013904223u;
        out.push_back({x, static_cast<double>((seed >> 8) % side), 0});
    }
    return out;
}

// n corners round the origin at radii from scale to 2 scale, rounded to
// the integers: where the radii are small for n, neighbours swap their
// order and the outline crosses itself, so that corners which turned left
// turn right once their neighbours are cut (blockers that come after the
// tree over the first ones was built).
std::vector<FbxPoint> roundedStar(int n, unsigned scale) {
    std::vector<FbxPoint> out;
    unsigned state = 7;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const double angle = 2 * 3.141592653589793 * i / n, r = scale + (state >> 8) % (scale + 1);
        out.push_back({std::round(r * std::cos(angle)), std::round(r * std::sin(angle)), 0});
    }
    return out;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<FbxPoint> kL = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FbxPolygonTest,
    testing::Values(
        PolygonCase{"convex quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
        PolygonCase{"L shape", kL, true},
        PolygonCase{"L shape clockwise", reversed(kL), true},
        PolygonCase{"arrow", {{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {2, 3, 0}}, true},
        PolygonCase{"star", star(8, 0.3), true},
        PolygonCase{"ring joined by a bridge", kRing, true},
        PolygonCase{"ring in a tilted plane", tilted(kRing), true},
        PolygonCase{"ring clockwise", reversed(kRing), true},
        PolygonCase{"jagged outline of 2000 corners", jagged(2000), true},
        PolygonCase{"square outline run 234 times", repeatedSquare(234), true},
        PolygonCase{"repeated corners", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
        PolygonCase{"collinear corners on the outline", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, true},
        PolygonCase{"zero-width spike",
                    {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {1, 1, 0}, {0, 1, 0}}, true},
        PolygonCase{"huge coordinates", {{0, 0, 0}, {1e300, 0, 0}, {1e300, 1e300, 0}, {0, 1e300, 0}}, false},
        PolygonCase{"all on a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, false},
        PolygonCase{"all one point", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, false},
        PolygonCase{"a corner not a number", {{0, 0, 0}, {1, 0, 0}, {kNaN, 1, 0}, {0, 1, 0}, {0, 0.5, 0}}, false},
        PolygonCase{"crossing itself", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 2, 0}, {2, 0.5, 0}}, false},
        // Outlines whose ear tests would cost n^2 end through the fallback.
        PolygonCase{"square outline run 5000 times", repeatedSquare(5000), false},
        PolygonCase{"20000 corners crossing all over", scribble(20000, 1000, 5), false},
        PolygonCase{"3000 rounded corners crossing where they crowd", roundedStar(3000, 20), false}),
    CaseName());

// Star-shaped outlines on a coarse grid, so that corners line up and meet
// the ears' edges: every one is covered exactly.
TEST_F(FbxTriangulationTest, RandomOutlinesOnAGridAreCoveredExactly) {
    unsigned state = 2024;
    const auto next = [&state](unsigned range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // Radii of 8 or more keep the rounded corners in their angular order,
        // so the outline stays simple.
        const int n = 4 + static_cast<int>(next(21));
        std::vector<FbxPoint> points;
        for (int i = 0; i < n; ++i) {
            const double angle = 2 * 3.141592653589793 * i / n, r = 8 + next(9);
            points.push_back({std::round(r * std::cos(angle)), std::round(r * std::sin(angle)), 0});
        }
        if (!(length(newell(points)) > 0)) continue;
        const std::vector<int> corners = triangulate(points);
        std::vector<int> polygon(points.size());
        for (std::size_t i = 0; i < polygon.size(); ++i) polygon[i] = static_cast<int>(i);
        expectTrianglesOfThePolygon(corners, polygon);
        expectCover(points, points, corners);
        if (HasFailure()) break;
    }
}

// The clipper with its tree of blockers and its sets over the corner order
// gives exactly the triangles of the plain clipper, which tests every corner
// and walks the outline (the triangulation is compiled into this test, so
// that both can be called). Combs, spirals and noisy outlines use the tree;
// the longer spirals cut fans whose ears the tree clears a run at a time; the
// scribble on a 6 x 6 grid crosses itself, gets stuck and cuts its most
// convex corners (each of its corners shares its point, so both clippers
// test the same corners).
TEST(FbxEarTestTest, BlockersAloneGiveThePlainTestsTriangles) {
    using namespace polygon_shapes;
    std::vector<std::vector<FbxPoint>> outlines = {
        kL, reversed(kL), kRing, tilted(kRing), star(8, 0.3), jagged(500), repeatedSquare(20),
        comb<FbxPoint>(150), reversed(comb<FbxPoint>(40)), tilted(spiral<FbxPoint>(600)),
        randomStar<FbxPoint>(800), randomStar<FbxPoint>(400, false), scribble(300, 6, 4),
        spiral<FbxPoint>(3000), reversed(spiral<FbxPoint>(5000)), comb<FbxPoint>(1000), randomStar<FbxPoint>(3000),
        nudged(comb<FbxPoint>(300))};
    unsigned state = 7;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<FbxPoint> points;
        const int n = 4 + trial % 21;
        for (int i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            const double angle = 2 * 3.141592653589793 * i / n, r = 8 + (state >> 8) % 9;
            points.push_back({std::round(r * std::cos(angle)), std::round(r * std::sin(angle)), 0});
        }
        outlines.push_back(points);
    }
    for (const char* name : {"concave_polygon.obj", "box_longline.obj"}) {
        const ObjPolygons obj = readObj(std::string("/usr/share/assimp/models/OBJ/") + name);
        for (const std::vector<int>& face : obj.faces) {
            std::vector<FbxPoint> outline;
            for (const int corner : face) outline.push_back(obj.points.at(corner));
            outlines.push_back(outline);
        }
    }
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        std::vector<PolygonPoint> corners;
        for (const FbxPoint& p : outlines[i]) corners.push_back({p.x, p.y, p.z});
        std::vector<int> fast, plain;
        triangulatePolygon(corners, fast, EarTest::Blockers);
        triangulatePolygon(corners, plain, EarTest::EveryCorner);
        EXPECT_EQ(fast, plain) << "outline " << i;
    }
}

TEST_F(FbxTriangulationTest, ConvexPolygonBecomesAFanFromItsFirstCorner) {
    EXPECT_EQ(triangulate({{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}}),
              (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST_F(FbxTriangulationTest, CornersThatNameNoControlPointStillGiveTriangles) {
    const std::vector<int> polygon = {0, 7, 1, -3, 2};
    const std::vector<int> corners = triangulate({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, polygon);
    expectTrianglesOfThePolygon(corners, polygon);
}

TEST_F(FbxTriangulationTest, CopyKeepsPointsAndLaysOutCornerArraysAgain) {
    FbxOwned<KFbxMesh> mesh(buildFbxMesh(manager, "m", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5, 0}},
                                         {{0, 1, 2}, {0, 2, 3, 4}}));
    mesh->CreateLayer();
    KFbxLayerElementUV* uvs = mesh->GetLayer(0)->CreateDiffuseUV();
    uvs->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    uvs->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    uvs->GetDirectArray() = {{0.5, 0.5}, {0.25, 1}};
    uvs->GetIndexArray() = {10, 11, 12, 13, 14, 15, 16};
    KFbxLayerElementNormal* normals = mesh->GetLayer(0)->CreateNormals();
    normals->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    normals->GetDirectArray() = {{0, 0, 1}, {0, 1, 0}};
    mesh->CreateLayer();
    KFbxLayerElementNormal* cornerNormals = mesh->GetLayer(1)->CreateNormals();
    cornerNormals->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    for (int i = 0; i < 6; ++i) cornerNormals->GetDirectArray().push_back(KFbxVector4(i, 0, 0));  // one short
    KFbxLayerElementUV* polygonUVs = mesh->GetLayer(1)->CreateDiffuseUV();
    polygonUVs->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
    polygonUVs->GetDirectArray() = {{1, 1}, {2, 2}};

    FbxOwned<KFbxGeometryConverter> converter(KFbxGeometryConverter::Create(manager, ""));
    FbxOwned<KFbxMesh> copy(converter->TriangulateMesh(mesh.get()));
    ASSERT_TRUE(copy);
    // Polygon 1 (corners 3 to 6) becomes (0, 2, 3) and (0, 3, 4).
    EXPECT_EQ(polygonCorners(*copy), (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    ASSERT_EQ(copy->GetControlPointsCount(), 5);
    EXPECT_EQ(copy->GetControlPoints()[4].GetAt(0), -1.0);
    ASSERT_EQ(copy->GetLayerCount(), 2);
    const KFbxLayerElementUV* copiedUVs = copy->GetLayer(0)->GetDiffuseUV();
    EXPECT_EQ(copiedUVs->GetIndexArray(), (std::vector<int>{10, 11, 12, 13, 14, 15, 13, 15, 16}));
    EXPECT_EQ(copiedUVs->GetDirectArray().size(), 2u);
    EXPECT_EQ(copiedUVs->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    EXPECT_EQ(copy->GetLayer(0)->GetNormals()->GetDirectArray().size(), 2u);  // per control point: kept
    std::vector<double> laidOut;
    for (const KFbxVector4& n : copy->GetLayer(1)->GetNormals()->GetDirectArray()) laidOut.push_back(n.GetAt(0));
    EXPECT_EQ(laidOut, (std::vector<double>{0, 1, 2, 3, 4, 5, 3, 5, 0}));  // the missing seventh reads as zero
    std::vector<double> perPolygon;
    for (const KFbxVector2& uv : copy->GetLayer(1)->GetDiffuseUV()->GetDirectArray()) perPolygon.push_back(uv.GetAt(0));
    EXPECT_EQ(perPolygon, (std::vector<double>{1, 2, 2}));
    // The mesh itself is as it was.
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(uvs->GetIndexArray().size(), 7u);
}

// --- polygons of the assimp-testmodels corpus -------------------------------------------

TEST_F(FbxTriangulationTest, CorpusPolygonsWithHolesAndLongOutlines) {
    const std::string folder = "/usr/share/assimp/models/OBJ/";
    for (const char* name : {"concave_polygon.obj", "space_in_material_name.obj", "box_longline.obj"}) {
        SCOPED_TRACE(name);
        const ObjPolygons obj = readObj(folder + name);
        if (obj.faces.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
        std::size_t checked = 0;
        for (const std::vector<int>& face : obj.faces) {
            if (face.size() <= 4) continue;
            std::vector<FbxPoint> outline;
            for (const int corner : face) outline.push_back(obj.points.at(corner));
            const std::vector<int> corners = triangulate(obj.points, face);
            expectTrianglesOfThePolygon(corners, face);
            expectCover(outline, obj.points, corners);
            ++checked;
        }
        EXPECT_GT(checked, 0u);
    }
}

// The polygons with a bridged hole of ConcavePolygon.dae, read by the
// importer.
TEST_F(FbxTriangulationTest, CorpusColladaPolygonsWithHoles) {
    const std::string path = "/usr/share/assimp/models/Collada/ConcavePolygon.dae";
    if (!std::ifstream(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    LogCapture quiet;
    FbxOwned<KFbxImporter> importer(KFbxImporter::Create(manager, ""));
    FbxOwned<KFbxScene> scene(KFbxScene::Create(manager, ""));
    int format = -1;
    ASSERT_TRUE(KFbxIOPluginRegistryAccessor::Get()->DetectFileFormat(path.c_str(), format));
    importer->SetFileFormat(format);
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    ASSERT_TRUE(importer->Import(*scene));
    std::size_t checked = 0;
    std::vector<KFbxNode*> nodes = {scene->GetRootNode()};
    while (!nodes.empty()) {
        KFbxNode* node = nodes.back();
        nodes.pop_back();
        for (int c = 0; c < node->GetChildCount(); ++c) nodes.push_back(node->GetChild(c));
        for (int a = 0; a < node->GetNodeAttributeCount(); ++a) {
            auto* mesh = dynamic_cast<KFbxMesh*>(node->GetNodeAttributeByIndex(a));
            if (!mesh) continue;
            std::vector<FbxPoint> points;
            for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
                const KFbxVector4& p = mesh->GetControlPoints()[i];
                points.push_back({p.GetAt(0), p.GetAt(1), p.GetAt(2)});
            }
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                if (mesh->GetPolygonSize(p) <= 4) continue;
                std::vector<int> polygon;
                std::vector<FbxPoint> outline;
                for (int c = 0; c < mesh->GetPolygonSize(p); ++c) {
                    polygon.push_back(mesh->GetPolygonVertex(p, c));
                    outline.push_back(points.at(polygon.back()));
                }
                const std::vector<int> corners = triangulate(points, polygon);
                expectTrianglesOfThePolygon(corners, polygon);
                expectCover(outline, points, corners);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
