/*
 * Checks the geometry operations of Morvex3DObject: measuring its bounding box, then centring,
 * scaling, moving and turning its vertices and normals. The tests build a small mesh, apply an
 * operation and compare positions, normals or the stored bounds with values worked out by hand.
 * Those bounds are state kept in the object, so much here turns on whether an operation measures
 * them again or changes them in place. Comparisons are exact where rounding, signed zero or NaN
 * matters, and use a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FloatBits.h"
#include "testsupport/MeshBuilder.h"

namespace {

morvex::Ref<Morvex3DObject> meshWith(std::vector<Morvex3DVector3> positions,
                                     std::vector<Morvex3DVector3> normals = {}) {
    MeshSpec spec;
    spec.vertices = std::move(positions);
    spec.normalVertices = std::move(normals);
    return buildMesh(spec);
}

// Some rows expect a NaN bound, so this relies on sameVector taking NaN as equal to NaN, which a
// plain == would not.
void expectBounds(const Morvex3DObject& mesh, Morvex3DVector3 lo, Morvex3DVector3 hi) {
    EXPECT_TRUE(sameVector(*mesh.getMinBound(), lo))
        << mesh.getMinBound()->x << " " << mesh.getMinBound()->y << " " << mesh.getMinBound()->z;
    EXPECT_TRUE(sameVector(*mesh.getMaxBound(), hi))
        << mesh.getMaxBound()->x << " " << mesh.getMaxBound()->y << " " << mesh.getMaxBound()->z;
}

// The tolerance absorbs residue such as the cosine of 90 degrees, which is tiny but not zero in
// floating point.
void expectNear(const Morvex3DVector3& got, const Morvex3DVector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
    EXPECT_NEAR(got.z, want.z, 1e-6);
}

// The first vertex seeds both bounds and later ones replace them only on a strict comparison.
// Comparisons with NaN are false, so in the fifth row x stays at 1 while that vertex's two 5s
// still raise y and z, and in the last row nothing can displace the seeded NaN.
TEST(BoundsTest, CalculateBoundsCases) {
    const struct {
        std::vector<Morvex3DVector3> positions;
        Morvex3DVector3 lo, hi;
    } cases[] = {
        {{{0, 0, 0}, {2, -1, 5}, {-3, 4, 1}}, {-3, -1, 0}, {2, 4, 5}},
        {{{1, 2, 3}}, {1, 2, 3}, {1, 2, 3}},
        {{{+0.0f, 0, 0}, {-0.0f, 0, 0}}, {+0.0f, 0, 0}, {+0.0f, 0, 0}},  // strict: +0 stays
        {{{-0.0f, 0, 0}, {+0.0f, 0, 0}}, {-0.0f, 0, 0}, {-0.0f, 0, 0}},
        {{{1, 1, 1}, {kNaN, 5, 5}, {0, 0, 0}}, {0, 0, 0}, {1, 5, 5}},  // a later NaN never enters
        {{{kNaN, 1, 1}, {5, 0, 2}}, {kNaN, 0, 1}, {kNaN, 1, 2}},       // vertex 0's NaN stays
    };
    for (const auto& c : cases) {
        auto mesh = meshWith(c.positions);
        mesh->calculateBounds();
        expectBounds(*mesh, c.lo, c.hi);
        mesh->calculateBounds();  // a second call gives the same bounds
        expectBounds(*mesh, c.lo, c.hi);
    }
}

// The maximum is set to 3 so that a missing early return would show: centring on this box would
// shift it by -1.5.
TEST(BoundsTest, NoPositionsLeaveBoundsAlone) {
    auto mesh = meshWith({});
    *mesh->getMaxBound() = {3, 3, 3};
    mesh->calculateBounds();
    mesh->center();
    mesh->normalize();
    expectBounds(*mesh, {0, 0, 0}, {3, 3, 3});
}

// The box starts at zero, not at the first point, so adding (5,5,5) leaves the minimum at 0. A
// null point is ignored.
TEST(BoundsTest, UpdateBoundsWidensWithoutSeeding) {
    auto mesh = morvex::make<Morvex3DObject>();
    const Morvex3DVector3 a{5, 5, 5}, b{-1, 2, -3};
    mesh->updateBounds(&a);
    expectBounds(*mesh, {0, 0, 0}, {5, 5, 5});
    mesh->updateBounds(&b);
    expectBounds(*mesh, {-1, 0, -3}, {5, 5, 5});
    mesh->updateBounds(nullptr);
    expectBounds(*mesh, {-1, 0, -3}, {5, 5, 5});
}

// In the third row the centre is (2,-10,0) and the centred coordinates reach 2, so dividing by 2
// gives 1; the original positions would give a divisor of 12. The last row has no extent and must
// yield zeros, not 0/0.
TEST(BoundsTest, CenterAndNormalize) {
    const struct {
        bool normalize;
        std::vector<Morvex3DVector3> in, out;
    } cases[] = {
        {false, {{0, 0, 0}, {2, 4, 6}}, {{-1, -2, -3}, {1, 2, 3}}},
        {true, {{0, 0, 0}, {4, 2, 0}}, {{-1, -0.5f, 0}, {1, 0.5f, 0}}},
        {true, {{0, -12, 0}, {4, -8, 0}}, {{-1, -1, 0}, {1, 1, 0}}},  // divisor from centred positions
        {true, {{3, 3, 3}, {3, 3, 3}}, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        auto mesh = meshWith(c.in);
        c.normalize ? mesh->normalize() : mesh->center();
        EXPECT_EQ(verticesOf(*mesh), c.out);
        // Each row lists its lower corner first and its upper corner last, so these serve as the
        // expected bounds.
        expectBounds(*mesh, c.out.front(), c.out.back());
    }
}

TEST(BoundsTest, CenterRoundsEachSumOnce) {
    // 0.1f + offset computed in double and rounded once to float.
    auto mesh = meshWith({{0.1f, 0, 0}, {0.7f, 0, 0}});
    // The negated midpoint stays in double; narrowing it early could change the last bit of the
    // result.
    const double offset = (static_cast<double>(0.7f) + static_cast<double>(0.1f)) * -0.5;
    mesh->center();
    EXPECT_TRUE(sameFloat(mesh->vertices()[0].x, static_cast<float>(static_cast<double>(0.1f) + offset)));
    EXPECT_TRUE(sameFloat(mesh->vertices()[1].x, static_cast<float>(static_cast<double>(0.7f) + offset)));
}

// The stored corners are multiplied, not measured again, so the minimum (-1,1,2) becomes
// (2,-2,-4), above the new maximum. Uniform scaling leaves normals untouched.
TEST(BoundsTest, NegativeScaleSwapsBoundRoles) {
    auto mesh = meshWith({{-1, 1, 2}, {3, 4, 5}}, {{0, 1, 0}});
    mesh->calculateBounds();
    mesh->scale(-2);
    EXPECT_EQ(verticesOf(*mesh), (std::vector<Morvex3DVector3>{{2, -2, -4}, {-6, -8, -10}}));
    expectBounds(*mesh, {2, -2, -4}, {-6, -8, -10});
    EXPECT_TRUE(sameVector(mesh->normalVertices()[0], {0, 1, 0}));
}

// The normal is multiplied by the same factors and divided by its new length: (1.414, 0.707) over
// 1.581 gives (0.894, 0.447).
TEST(BoundsTest, ScaleOnAxesRenormalisesNormals) {
    auto mesh = meshWith({{1, 1, 1}}, {{0.7071068f, 0.7071068f, 0}, {0, 0, 0}});
    mesh->calculateBounds();
    mesh->scaleOnX(2, 1, 1);
    expectNear(mesh->normalVertices()[0], {0.8944272f, 0.4472136f, 0});
    EXPECT_TRUE(std::isnan(mesh->normalVertices()[1].x));  // a zero normal becomes NaN
    EXPECT_TRUE(sameVector(mesh->vertices()[0], {2, 1, 1}));
    expectBounds(*mesh, {2, 1, 1}, {2, 1, 1});
}

TEST(BoundsTest, TranslateMovesBoundsEvenWithoutPositions) {
    auto mesh = morvex::make<Morvex3DObject>();
    mesh->translateX(1, 2, 3);
    expectBounds(*mesh, {1, 2, 3}, {1, 2, 3});
    auto other = meshWith({{0.1f, 0, 0}});
    other->translateX(0.2, 0, 0);
    EXPECT_TRUE(sameFloat(other->vertices()[0].x, static_cast<float>(static_cast<double>(0.1f) + 0.2)));
}

// Angles are in degrees. In the last row X takes (0,1,0) to (0,0,1) and Y takes that to (-1,0,0);
// with Y first the result would be (0,0,1).
TEST(BoundsTest, RotationAxesAndOrder) {
    const struct {
        double a, b, c;
        Morvex3DVector3 in, out;
    } cases[] = {
        {90, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {0, 90, 0, {1, 0, 0}, {0, 0, 1}},  // Y turns by -b
        {0, 0, 90, {1, 0, 0}, {0, 1, 0}},
        {90, 90, 0, {0, 1, 0}, {-1, 0, 0}},  // X before Y
    };
    for (const auto& c : cases) {
        auto mesh = meshWith({c.in}, {c.in});
        mesh->rotateX(c.a, c.b, c.c);
        expectNear(mesh->vertices()[0], c.out);
        expectNear(mesh->normalVertices()[0], c.out);
        expectBounds(*mesh, mesh->vertices()[0], mesh->vertices()[0]);
    }
}

// Length 2 must survive, so turning does not renormalise as scaleOnX does.
TEST(BoundsTest, RotationKeepsNormalLengthAndWorksWithoutPositions) {
    auto mesh = meshWith({}, {{0, 2, 0}});
    mesh->rotateX(30, 40, 50);
    EXPECT_NEAR(Morvex3DVector3Length(&mesh->normalVertices()[0]), 2.0, 1e-6);
    expectBounds(*mesh, {0, 0, 0}, {0, 0, 0});
}

TEST(BoundsTest, RotationIsFloatArithmetic) {
    auto mesh = meshWith({{0.3f, 0.6f, 0.9f}});
    mesh->rotateX(10, 20, 30);
    const double r = 3.141592653589793;
    // Angles and trigonometry are in double, then narrowed to float before any multiplication.
    const float ca = static_cast<float>(std::cos(10 * r / 180.0)), sa = static_cast<float>(std::sin(10 * r / 180.0));
    const float cb = static_cast<float>(std::cos(20 * r / 180.0)), sb = static_cast<float>(std::sin(20 * r / 180.0));
    const float cc = static_cast<float>(std::cos(30 * r / 180.0)), sc = static_cast<float>(std::sin(30 * r / 180.0));
    const float x = 0.3f, y = 0.6f, z = 0.9f;
    // Each turn feeds the next, X then Y then Z. Keep the order of operations, since the
    // comparison is exact and float sums depend on it.
    const float y1 = ca * y - sa * z, z1 = sa * y + ca * z;
    const float x2 = cb * x - sb * z1, z2 = sb * x + cb * z1;
    const float x3 = cc * x2 - sc * y1, y3 = sc * x2 + cc * y1;
    EXPECT_TRUE(sameVector(mesh->vertices()[0], {x3, y3, z2}));
}

}  // namespace
