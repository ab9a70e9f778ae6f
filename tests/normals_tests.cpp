/*
 * Checks the mesh's normal routines: flat normals per triangle, smoothing across shared vertices,
 * and blending existing normals toward face normals. Each test builds a small mesh from a
 * MeshSpec, runs one or more routines, and compares the normal pool, the corner indices or both
 * with known values. The layout of the pool matters throughout, since corners may share a slot per
 * triangle, share one per vertex, or have their own. Smoothing reads the slots that the corners
 * name on entry, so tests starting from twoTriangles call calculateNormals first or supply their
 * own indices.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FloatBits.h"
#include "testsupport/MeshBuilder.h"

namespace {

// Works on a by-value copy, so the caller's vector keeps its length while the library normalises
// in place.
Morvex3DVector3 normalized(Morvex3DVector3 v) {
    NormalizeMorvex3DVector3(&v);
    return v;
}

Morvex3DVector3 plus(const Morvex3DVector3& a, const Morvex3DVector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

std::vector<Morvex3DVector3> poolOf(const Morvex3DObject& mesh) {
    return arrayOf(mesh.normalVertices(), mesh.normalVertexCount());
}
std::vector<std::uint32_t> normalsOf(const Morvex3DObject& mesh) {
    return arrayOf(mesh.normals(), 3 * std::size_t{mesh.faceCount()});
}

// ASSERT_EQ returns from this helper when the sizes differ, so the loop cannot index past want.
void expectSamePool(const std::vector<Morvex3DVector3>& got, const std::vector<Morvex3DVector3>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(sameVector(got[i], want[i]))
            << "slot " << i << ": " << got[i].x << " " << got[i].y << " " << got[i].z;
}

// NaN is unequal even to itself, so a degenerate normal cannot be recognised with ==.
bool isNaNVector(const Morvex3DVector3& v) {
    return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z);
}

// Two triangles (0, 1, 2) and (0, 2, 3) sharing the edge 0-2.
MeshSpec twoTriangles() {
    // Triangle 0 has the normal (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Triangle 1 has (0, 1, 0) x (-1,
    // 0, 1) = (1, 0, 1), about (0.7071, 0, 0.7071) at unit length. There is no normal pool yet, so
    // index 9 names nothing.
    MeshSpec spec;
    spec.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 1}};
    spec.faces = {0, 1, 2, 0, 2, 3};
    spec.normals = {9, 9, 9, 9, 9, 9};
    return spec;
}

TEST(NormalsTest, CalculateNormalsGivesTheCounterClockwiseFaceNormal) {
    const struct {
        Morvex3DVector3 p1, p2, normal;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    // With vertex 0 at the origin the normal is p1 x p2, so swapping the two points flips its
    // sign.
    for (const auto& c : cases) {
        MeshSpec spec;
        spec.vertices = {{0, 0, 0}, c.p1, c.p2};
        spec.faces = {0, 1, 2};
        spec.normals = {7, 7, 7};
        auto mesh = buildMesh(spec);
        mesh->calculateNormals();
        EXPECT_EQ(mesh->normalVertexCount(), 3u);
        expectSamePool(poolOf(*mesh), {c.normal, c.normal, c.normal});
        EXPECT_EQ(normalsOf(*mesh), (std::vector<std::uint32_t>{0, 0, 0}));
    }
}

TEST(NormalsTest, CalculateNormalsReplacesOnlyAPoolThatIsTooSmall) {
    const struct {
        std::size_t slots;
        bool replaced;
    } cases[] = {{0, true}, {5, true}, {6, false}, {8, false}};
    // Two triangles need 3 x 2 = 6 slots, so pools of 0 and 5 give way to one of exactly 6, while
    // 6 and 8 stay in place. Either way triangle t points its corners at slot 3t.
    for (const auto& c : cases) {
        MeshSpec spec = twoTriangles();
        spec.normalVertices.assign(c.slots, Morvex3DVector3{5, 5, 5});
        auto mesh = buildMesh(spec);
        const Morvex3DVector3* before = mesh->normalVertices();
        mesh->calculateNormals();
        EXPECT_EQ(mesh->normalVertexCount(), c.replaced ? 6u : c.slots);
        if (!c.replaced) {
            EXPECT_EQ(mesh->normalVertices(), before);
        }
        for (std::size_t s = 6; s < c.slots; ++s)  // beyond 3 x faceCount: untouched
            EXPECT_TRUE(sameVector(mesh->normalVertices()[s], {5, 5, 5}));
        EXPECT_EQ(normalsOf(*mesh), (std::vector<std::uint32_t>{0, 0, 0, 3, 3, 3}));
    }
}

TEST(NormalsTest, MissingPositionGivesTheDegenerateNormalWithoutReadingBeyondThePool) {
    MeshSpec spec;
    spec.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Index 7 lies past the three positions, so triangle 0 gets a NaN normal. In the flat run that
    // stays in its own slots; in the blended run it also spoils vertex 0, which triangle 1 shares,
    // but not vertex 2.
    spec.faces = {0, 1, 7, 0, 1, 2};
    spec.normals = spec.faces;
    auto flat = buildMesh(spec);
    flat->calculateNormals();
    EXPECT_TRUE(isNaNVector(flat->normalVertices()[0]));
    EXPECT_TRUE(sameVector(flat->normalVertices()[3], {0, 0, 1}));

    // Per-vertex pool larger than the position pool: vertex 7 has a slot but no position.
    spec.normalVertices.assign(8, Morvex3DVector3{0, 0, 2});
    auto blended = buildMesh(spec);
    blended->calcNormalsAndBlend(0.5f);
    EXPECT_TRUE(isNaNVector(blended->normalVertices()[7]));
    EXPECT_TRUE(isNaNVector(blended->normalVertices()[0]));  // blended toward the NaN normal first
    EXPECT_TRUE(sameVector(blended->normalVertices()[2], {0, 0, 1}));
}

TEST(NormalsTest, MeshWithoutTrianglesIsLeftAlone) {
    MeshSpec spec;
    spec.vertices = {{0, 0, 0}, {1, 0, 0}};
    // Lengths 3 and 4 would become 1 if any of the calls below normalised the pool.
    spec.normalVertices = {{0, 0, 3}, {0, 4, 0}};
    auto mesh = buildMesh(spec);
    const Morvex3DVector3* pool = mesh->normalVertices();
    mesh->calculateNormals();
    mesh->smoothNormals();
    mesh->smoothNormalsCloserThan(360);
    mesh->calcNormalsAndBlend(0.5f);
    EXPECT_EQ(mesh->normalVertices(), pool);
    expectSamePool(poolOf(*mesh), spec.normalVertices);
}

TEST(NormalsTest, SmoothNormalsInTheFlatLayoutDependsOnVertexOrder) {
    auto mesh = buildMesh(twoTriangles());
    mesh->calculateNormals();
    const Morvex3DVector3 a = mesh->normalVertices()[0], b = mesh->normalVertices()[3];
    // Vertex 0 goes first: its corners 0 and 3 add a and b, and the sum replaces slot 0. Vertex
    // 2's corners 2 and 4 still name slots 0 and 3, so it adds b to the smoothed value instead of
    // to a, ending 33.75 degrees from a rather than 22.5. Each vertex ends up with the slot
    // numbered after its first corner: 0, 1, 2 and 5.
    mesh->smoothNormals();
    EXPECT_EQ(normalsOf(*mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 5}));
    const Morvex3DVector3 vertex0 = normalized(plus(a, b));
    const Morvex3DVector3* slots = mesh->normalVertices();
    EXPECT_TRUE(sameVector(slots[0], vertex0));
    EXPECT_TRUE(sameVector(slots[1], a));
    EXPECT_TRUE(sameVector(slots[2], normalized(plus(vertex0, b))));
    EXPECT_TRUE(sameVector(slots[5], b));
    EXPECT_NEAR(slots[0].x, 0.3827, 1e-4);
    EXPECT_NEAR(slots[0].z, 0.9239, 1e-4);
    EXPECT_NEAR(slots[2].x, 0.5556, 1e-4);
    EXPECT_NEAR(slots[2].z, 0.8315, 1e-4);

    // Per-corner layout: vertex 2 sums its own corners' normals.
    MeshSpec spec = twoTriangles();
    // Each corner has its own slot here, so vertex 0's write to slot 0 cannot disturb slots 2 and
    // 4, which vertex 2 reads.
    spec.normalVertices = {a, a, a, b, b, b};
    spec.normals = {0, 1, 2, 3, 4, 5};
    auto perCorner = buildMesh(spec);
    perCorner->smoothNormals();
    EXPECT_TRUE(sameVector(perCorner->normalVertices()[2], normalized(plus(a, b))));
}

TEST(NormalsTest, SmoothNormalsSkipsCornersOutsideTheirPools) {
    MeshSpec spec;
    spec.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    spec.faces = {0, 1, 2, 0, 5, 2};  // vertex 5 does not exist
    // Vertex 0 owns corners 0 and 3 but can add only slot 3, (0, 3, 0), so slot 0 becomes (0, 1,
    // 0). Vertex 2 adds slots 2 and 5: (0, 0, 1) + (0, 0, 5) = (0, 0, 6).
    spec.normals = {0xFFFFFFFFu, 1, 2, 3, 4, 5};
    spec.normalVertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 3, 0}, {4, 0, 0}, {0, 0, 5}};
    auto mesh = buildMesh(spec);
    mesh->smoothNormals();
    // Corner 0 (the marker) adds nothing but is re-pointed; corner 4 is untouched.
    EXPECT_EQ(normalsOf(*mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 4, 2}));
    EXPECT_TRUE(sameVector(mesh->normalVertices()[0], normalized({0, 3, 0})));
    EXPECT_TRUE(sameVector(mesh->normalVertices()[2], normalized({0, 0, 6})));
}

TEST(NormalsTest, GuardsAcceptEquality) {
    const struct {
        bool blend;
        std::size_t slots;
        bool runs;
    } cases[] = {
        {false, 6, true}, {false, 5, false},  // smoothNormals: 3 x faceCount slots
        {true, 2, true},  {true, 1, false},   // calcNormalsAndBlend: faceCount slots
    };
    for (const auto& c : cases) {
        MeshSpec spec = twoTriangles();
        spec.normals = {0, 0, 0, 0, 0, 0};
        spec.normalVertices.assign(c.slots, Morvex3DVector3{0, 0, 2});
        auto mesh = buildMesh(spec);
        if (c.blend)
            mesh->calcNormalsAndBlend(0.0f);
        else
            mesh->smoothNormals();
        // The starting normals have length 2, so even a blend of 0, which keeps their direction,
        // shows as a change.
        const bool changed = !sameVector(mesh->normalVertices()[0], {0, 0, 2}) ||
                             normalsOf(*mesh) != spec.normals;
        EXPECT_EQ(changed, c.runs) << c.blend << " " << c.slots;
    }
}

TEST(NormalsTest, SmoothNormalsCloserThanSmoothsOnlyFromAHalfTurn) {
    auto smoothed = buildMesh(twoTriangles());
    smoothed->calculateNormals();
    smoothed->smoothNormals();
    const struct {
        double angle;
        bool smooths;
    } cases[] = {{179.9, false}, {std::nan(""), false}, {180.0, true}, {1000.0, true}};
    // The angle acts as a switch, not as a limit per edge: the triangles are only 45 degrees
    // apart, yet 179.9 leaves them flat. NaN must fall on the flat side too.
    for (const auto& c : cases) {
        auto mesh = buildMesh(twoTriangles());
        mesh->calculateNormals();
        const auto flat = poolOf(*mesh);
        mesh->smoothNormalsCloserThan(c.angle);
        expectSamePool(poolOf(*mesh), c.smooths ? poolOf(*smoothed) : flat);
    }
}

TEST(NormalsTest, CalcNormalsAndBlendAmounts) {
    // Per-vertex layout; vertices 0 and 2 belong to both triangles.
    MeshSpec spec = twoTriangles();
    spec.normalVertices = {{0, 2, 0}, {0, 3, 0}, {4, 0, 0}, {0, 0, 5}};
    spec.normals = spec.faces;
    const Morvex3DVector3 b = normalized({0.5f, 0.0f, 0.5f});  // face normal of triangle 1

    auto unmoved = buildMesh(spec);
    unmoved->calcNormalsAndBlend(0.0f);
    // A blend of 0 still normalises on each visit. Both triangles visit vertices 0 and 2, so their
    // expected values are normalised twice to match the rounding.
    const Morvex3DVector3 once = normalized({0, 2, 0});
    expectSamePool(poolOf(*unmoved), {normalized(once), normalized({0, 3, 0}),
                                      normalized(normalized({4, 0, 0})), normalized({0, 0, 5})});

    auto moved = buildMesh(spec);
    moved->calcNormalsAndBlend(1.0f);
    // At 1 the face normal replaces the old one, so the last triangle to visit wins: triangle 1
    // for these vertices.
    for (std::uint32_t v : {0u, 2u, 3u}) {
        EXPECT_NEAR(moved->normalVertices()[v].x, b.x, 1e-6) << v;
        EXPECT_NEAR(moved->normalVertices()[v].z, b.z, 1e-6) << v;
    }
    EXPECT_NEAR(moved->normalVertices()[1].z, 1.0, 1e-6);  // only triangle 0 uses vertex 1
}

TEST(NormalsTest, TriangleCountsWhoseCornersWrapChangeNothing) {
    // 3 x 0x55555556 wraps to 2: the pool would be sized for two corners.
    MeshSpec spec = twoTriangles();
    spec.normalVertices = {{0, 0, 2}};
    auto mesh = buildMesh(spec);
    // The index array still covers only two triangles, so a loop over this count would run far
    // past its end.
    mesh->setFaceCount(0x55555556u);
    mesh->calculateNormals();
    mesh->smoothNormals();
    EXPECT_EQ(mesh->normalVertexCount(), 1u);
    EXPECT_TRUE(sameVector(mesh->normalVertices()[0], {0, 0, 2}));
    // normalsOf reads three indices per counted triangle, so the real count must be restored
    // first.
    mesh->setFaceCount(2);
    EXPECT_EQ(normalsOf(*mesh), spec.normals);
}

}  // namespace
