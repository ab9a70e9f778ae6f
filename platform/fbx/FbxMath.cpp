/*
 * Builds, combines, applies and splits 4x4 transforms for row vectors: row r starts at mData[4 *
 * r], and the translation sits in elements 12 to 14. FromTRS scales, then turns about x, y and z,
 * then moves; ToTRS undoes exactly that product, so a change of angle order or sign in one must be
 * made in the other. Angles are degrees at the interface and radians inside.
 */
#include "FbxMath.h"

#include <cmath>

namespace morvex::fbx {

namespace {

constexpr double kPi = 3.141592653589793;

void setIdentity(double (&m)[16]) noexcept {
    // The diagonal of a 4x4 array lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

}  // namespace

KFbxXMatrix::KFbxXMatrix() noexcept { setIdentity(mData); }

KFbxVector4 KFbxXMatrix::GetT() const noexcept {
    return KFbxVector4(mData[12], mData[13], mData[14], 1.0);
}

// The point's own fourth component is ignored and taken as 1, so the translation is applied in
// full: moving by (5, 0, 0) takes (1, 2, 3) to (6, 2, 3).
KFbxVector4 KFbxXMatrix::MultT(const KFbxVector4& point) const noexcept {
    const double x = point.mData[0], y = point.mData[1], z = point.mData[2];
    KFbxVector4 out;
    for (int c = 0; c < 3; ++c)
        out.mData[c] = mData[c] * x + mData[4 + c] * y + mData[8 + c] * z + mData[12 + c];
    out.mData[3] = 1.0;
    return out;
}

// With row vectors the left factor acts first: a point sent through A * B is transformed by A,
// then by B.
KFbxXMatrix KFbxXMatrix::operator*(const KFbxXMatrix& other) const noexcept {
    KFbxXMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.mData[4 * r + c] = mData[4 * r] * other.mData[c] + mData[4 * r + 1] * other.mData[4 + c] +
                                   mData[4 * r + 2] * other.mData[8 + c] +
                                   mData[4 * r + 3] * other.mData[12 + c];
    return out;
}

KFbxXMatrix KFbxXMatrix::FromTRS(const KFbxVector4& t, const KFbxVector4& rDegrees,
                                 const KFbxVector4& s) noexcept {
    const double a = kPi * rDegrees.mData[0] / 180.0;
    const double b = kPi * rDegrees.mData[1] / 180.0;
    const double c = kPi * rDegrees.mData[2] / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    // Rx * Ry * Rz for row vectors, written out.
    const double rot[3][3] = {
        {cb * cc, cb * sc, -sb},
        {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
        {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb},
    };
    KFbxXMatrix out;
    for (int r = 0; r < 3; ++r) {
        // Scaling whole rows puts the scale before the turn. Each row's length is then the size of
        // its scale, which is how ToTRS finds it again.
        for (int k = 0; k < 3; ++k) out.mData[4 * r + k] = s.mData[r] * rot[r][k];
        out.mData[4 * r + 3] = 0.0;
    }
    out.mData[12] = t.mData[0];
    out.mData[13] = t.mData[1];
    out.mData[14] = t.mData[2];
    out.mData[15] = 1.0;
    return out;
}

void KFbxXMatrix::ToTRS(KFbxVector4& t, KFbxVector4& rDegrees, KFbxVector4& s) const noexcept {
    const KFbxXMatrix& m = *this;
    t = KFbxVector4(m.mData[12], m.mData[13], m.mData[14], 0.0);
    double rows[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) rows[r][k] = m.mData[4 * r + k];
    const double det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                       rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                       rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    // A mirroring matrix is read as a turn with every scale negative.
    const double sign = det < 0.0 ? -1.0 : 1.0;
    // The scales may differ from those given to FromTRS: (-1, 1, 1) without a turn comes back as
    // (-1, -1, -1) with a half turn about x, which is the same matrix.
    double scale[3];
    for (int r = 0; r < 3; ++r) {
        scale[r] = sign * std::sqrt(rows[r][0] * rows[r][0] + rows[r][1] * rows[r][1] +
                                    rows[r][2] * rows[r][2]);
        // A row of zeros stays as it is, since dividing by its zero length would put NaN into the
        // angles.
        if (scale[r] != 0.0 && std::isfinite(scale[r]))
            for (double& v : rows[r]) v /= scale[r];
    }
    s = KFbxVector4(scale[0], scale[1], scale[2], 0.0);

    // rows = Rx(a) * Ry(b) * Rz(c): rows[0][2] = -sin b.
    const double sb = std::fmax(-1.0, std::fmin(1.0, -rows[0][2]));
    double a, b, c;
    // Close to a quarter turn about y, cos b is nearly 0, and both atan2 calls below would work on
    // rounding noise.
    if (std::fabs(sb) < 1.0 - 1e-12) {
        b = std::asin(sb);
        a = std::atan2(rows[1][2], rows[2][2]);
        c = std::atan2(rows[0][1], rows[0][0]);
    } else {
        // Gimbal lock: only a - c (or a + c) is fixed; c is taken as 0.
        b = sb > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        c = 0.0;
        // With c = 0, row 1 starts with sin a * sin b and cos a; sb is about 1 or -1 here, so
        // multiplying by it leaves sin a.
        a = std::atan2(rows[1][0] * sb, rows[1][1]);
    }
    // asin and atan2 keep the sign of a zero they are given (the identity's
    // -m(0,2) is -0): a zero angle is +0.
    const auto degrees = [](double radians) { return radians == 0.0 ? 0.0 : radians * 180.0 / kPi; };
    rDegrees = KFbxVector4(degrees(a), degrees(b), degrees(c), 0.0);
}

KFbxMatrix::KFbxMatrix() noexcept { setIdentity(mData); }

KFbxMatrix::KFbxMatrix(const KFbxXMatrix& source) noexcept {
    for (int i = 0; i < 16; ++i) mData[i] = source.mData[i];
}

}  // namespace morvex::fbx
