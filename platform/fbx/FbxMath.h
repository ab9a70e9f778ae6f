// Vectors and matrices of the scene layer. Matrices hold 16 doubles, element
// 4r + c for row r and column c, translation in row 3 (elements 12 to 14);
// points are row vectors multiplied from the left: (x, y, z, 1) * M.
#pragma once

#include "../Export.h"

namespace morvex::fbx {

class MORVEX_EXPORT KFbxVector2 {
public:
    KFbxVector2() noexcept = default;
    KFbxVector2(double x, double y) noexcept : mData{x, y} {}
    double GetAt(int index) const noexcept { return mData[index & 1]; }
    void SetAt(int index, double value) noexcept { mData[index & 1] = value; }

    double mData[2] = {0.0, 0.0};
};

class MORVEX_EXPORT KFbxVector4 {
public:
    KFbxVector4() noexcept = default;
    KFbxVector4(double x, double y, double z, double w = 0.0) noexcept : mData{x, y, z, w} {}
    double GetAt(int index) const noexcept { return mData[index & 3]; }
    void SetAt(int index, double value) noexcept { mData[index & 3] = value; }

    double mData[4] = {0.0, 0.0, 0.0, 0.0};
};

// An affine transform: a node's local or global matrix.
class MORVEX_EXPORT KFbxXMatrix {
public:
    KFbxXMatrix() noexcept;  // the identity
    double Get(int row, int column) const noexcept { return mData[(row & 3) * 4 + (column & 3)]; }
    void Set(int row, int column, double value) noexcept { mData[(row & 3) * 4 + (column & 3)] = value; }
    // The translation: elements 12 to 14, and 1.
    KFbxVector4 GetT() const noexcept;
    // (x, y, z, 1) * this, in double; element 3 of the result is 1.
    KFbxVector4 MultT(const KFbxVector4& point) const noexcept;
    // this * other: applying this first, then other, to a row vector.
    KFbxXMatrix operator*(const KFbxXMatrix& other) const noexcept;

    // The transform that scales by s, then turns about X by r[0], about Y by
    // r[1] and about Z by r[2] degrees (each right-handed), then translates by
    // t: S * Rx * Ry * Rz * T for row vectors.
    static KFbxXMatrix FromTRS(const KFbxVector4& t, const KFbxVector4& rDegrees,
                               const KFbxVector4& s) noexcept;
    // The reverse of FromTRS: translation, rotation (degrees, Y within
    // [-90, 90]; Z is 0 where X and Z turn about one axis; a zero angle is
    // +0) and scaling. A mirroring matrix gives three negative scales; a
    // matrix with shear has no exact answer (its rows are taken as the
    // scaled axes). Element 3 of each is 0.
    void ToTRS(KFbxVector4& t, KFbxVector4& rDegrees, KFbxVector4& s) const noexcept;

    double mData[16];
};

// A general 4 x 4 matrix, element for element a copy of a KFbxXMatrix.
class MORVEX_EXPORT KFbxMatrix {
public:
    KFbxMatrix() noexcept;  // the identity
    explicit KFbxMatrix(const KFbxXMatrix& source) noexcept;
    double Get(int row, int column) const noexcept { return mData[(row & 3) * 4 + (column & 3)]; }
    void Set(int row, int column, double value) noexcept { mData[(row & 3) * 4 + (column & 3)] = value; }

    double mData[16];
};

}  // namespace morvex::fbx
