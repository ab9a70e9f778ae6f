/*
 * Pins down the exact arithmetic of the vector functions, including where single precision ends
 * and double begins. Expected results are mostly compared by bit pattern, so a change in rounding
 * or in the sign of a zero fails even when the values look equal. Overflow, underflow, NaN and
 * infinity have fixed results here too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <MorvexCore/mesh/Morvex3DVector3.h>

#include "testsupport/FloatBits.h"

namespace {

TEST(VectorTest, LengthAndDistance) {
    const Morvex3DVector3 v{3, 4, 0};
    EXPECT_EQ(Morvex3DVector3Length(&v), 5.0);
    EXPECT_EQ(Morvex3DVector3Distance({1, 2, 3}, {4, 6, 3}), 5.0);
    // The square overflows single precision before the double square root.
    const Morvex3DVector3 huge{1e20f, 0, 0};
    EXPECT_EQ(Morvex3DVector3Length(&huge), INFINITY);
    // Sums are single precision: 1 + 1e-8 stays 1 before widening.
    const Morvex3DVector3 tiny{1.0f, 1e-4f, 0};
    EXPECT_EQ(Morvex3DVector3Length(&tiny), std::sqrt(static_cast<double>(1.0f + 1e-8f)));
}

TEST(VectorTest, NormalizeCases) {
    // A zero length is not special: 0 / 0 gives NaN, and 1e-30 / 0 gives infinity because 1e-60 is
    // too small for a float. With an infinite length, 1e20 / inf gives 0.
    const struct {
        Morvex3DVector3 in, out;
    } cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0.0f}},
        {{0, 0, 0}, {kNaN, kNaN, kNaN}},
        {{1e20f, 0, 0}, {0, 0, 0}},            // length +inf
        {{1e-30f, 0, 0}, {kInf, kNaN, kNaN}},  // squares underflow to 0
        {{0, -2, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        Morvex3DVector3 v = c.in;
        NormalizeMorvex3DVector3(&v);
        // An expected NaN matches any NaN, since the sign and payload that a division yields
        // depend on the platform.
        EXPECT_TRUE(std::isnan(c.out.x) ? std::isnan(v.x) : sameFloat(v.x, c.out.x)) << c.in.x;
        EXPECT_TRUE(std::isnan(c.out.y) ? std::isnan(v.y) : sameFloat(v.y, c.out.y)) << c.in.x;
        EXPECT_TRUE(std::isnan(c.out.z) ? std::isnan(v.z) : sameFloat(v.z, c.out.z)) << c.in.x;
    }
}

TEST(VectorTest, NormalizeDividesInDouble) {
    // x / len in double, then rounded once to float.
    Morvex3DVector3 v{1, 2, 3};
    // The sum 14 is exact in single precision, so only the rounding of the division is under test.
    const double len = std::sqrt(static_cast<double>(1.0f + 4.0f + 9.0f));
    NormalizeMorvex3DVector3(&v);
    EXPECT_TRUE(sameFloat(v.x, static_cast<float>(1.0 / len)));
    EXPECT_TRUE(sameFloat(v.y, static_cast<float>(2.0 / len)));
    EXPECT_TRUE(sameFloat(v.z, static_cast<float>(3.0 / len)));
}

TEST(VectorTest, CrossProductOrderAndAliasing) {
    const Morvex3DVector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    Morvex3DVector3 out{};
    CrossProduct(&a, &b, &c, &out);
    EXPECT_TRUE(sameVector(out, {0, 0, -1}));
    // Passing the corners as p2, p1, p0 gives the face normal.
    CrossProduct(&c, &b, &a, &out);
    EXPECT_TRUE(sameVector(out, {0, 0, 1}));
    // out may be one of the inputs.
    Morvex3DVector3 alias = a;
    CrossProduct(&alias, &b, &c, &alias);
    EXPECT_TRUE(sameVector(alias, {0, 0, -1}));
}

TEST(VectorTest, EqualityThreshold) {
    const float nearest = 1e-5f;  // about 9.99999975e-6, below the double 1e-5
    // The two neighbouring floats straddle the double 1e-5, so comparing against a threshold
    // rounded to float would change a result.
    const float above = std::nextafter(nearest, 1.0f);
    const Morvex3DVector3 zero{0, 0, 0};
    // A NaN difference fails the comparison, and inf - inf is NaN as well, so neither vector
    // equals itself.
    const Morvex3DVector3 nan{kNaN, 0, 0};
    const Morvex3DVector3 inf{kInf, 0, 0};
    const struct {
        Morvex3DVector3 a, b;
        bool equal;
    } cases[] = {
        {zero, {nearest, 0, 0}, true},
        {zero, {above, 0, 0}, false},
        {zero, {0, 0, -nearest}, true},
        {zero, {0, above, 0}, false},
        {nan, nan, false},
        {inf, inf, false},
        {{1, 2, 3}, {1, 2, 3}, true},
    };
    for (const auto& c : cases) {
        // Both argument orders must agree, so the sign of the difference cannot matter.
        EXPECT_EQ(vectorsAreEqual(&c.a, &c.b), c.equal);
        EXPECT_EQ(vectorsAreEqual(&c.b, &c.a), c.equal);
    }
}

}  // namespace
