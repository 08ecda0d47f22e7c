// Matrix operations of the scene layer; see VectorGeometry.h for the
// row-vector convention.
#include "scene/VectorGeometry.h"

namespace scene {

// Transforms row vectors by 4 x 4 matrices and builds, multiplies and inverts such matrices.
// VectorTransform does the multiplying: points and directions go through it with w set to 1 or 0,
// and a matrix product sends each row of the left matrix through the right one. The identity
// serves as the inverse's fall-back and the rotation's starting point.
TMatrix4f IdentityMatrix()
{
    TMatrix4f m;
    m.row[0] = {1, 0, 0, 0};
    m.row[1] = {0, 1, 0, 0};
    m.row[2] = {0, 0, 1, 0};
    m.row[3] = {0, 0, 0, 1};
    return m;
}

TVector4f VectorTransform(const TVector4f& v, const TMatrix4f& m)
{
    return m.row[0] * v.x + m.row[1] * v.y + m.row[2] * v.z + m.row[3] * v.w;
}

TAffineVector PointTransform(const TAffineVector& p, const TMatrix4f& m)
{
    // w = 1 adds row 3, the translation, once; the resulting w is dropped without dividing by it.
    return Affine(VectorTransform({p.x, p.y, p.z, 1.0f}, m));
}

TAffineVector DirectionTransform(const TAffineVector& d, const TMatrix4f& m)
{
    return Affine(VectorTransform({d.x, d.y, d.z, 0.0f}, m));
}

TMatrix4f MatrixMultiply(const TMatrix4f& a, const TMatrix4f& b)
{
    TMatrix4f r;
    for (int i = 0; i < 4; ++i)
        r.row[i] = VectorTransform(a.row[i], b);
    return r;
}

TMatrix4f MatrixInvert(const TMatrix4f& m)
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int i = 0; i < 4; ++i) {
        const float* r = &m.row[i].x;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = r[j];
            a[i][j + 4] = (i == j) ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Rows above col already hold finished pivots, so only rows from col down compete.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // Callers get no other sign that the inversion failed.
        if (std::fabs(a[pivot][col]) < 1e-30)
            return IdentityMatrix();
        if (pivot != col)
            for (int j = 0; j < 8; ++j)
                std::swap(a[pivot][j], a[col][j]);
        const double inv = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            // Saved first, because the loop overwrites a[r][col] at j = col.
            const double f = a[r][col];
            if (f != 0.0)
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[col][j];
        }
    }
    TMatrix4f r;
    for (int i = 0; i < 4; ++i) {
        float* out = &r.row[i].x;
        for (int j = 0; j < 4; ++j)
            out[j] = static_cast<float>(a[i][j + 4]);
    }
    return r;
}

// The axis is not normalised here. A quarter turn about (0, 0, 1) has s = 1, c = 0, so row 0
// becomes (0, 1, 0, 0): x turns to y.
TMatrix4f CreateRotationMatrix(const TAffineVector& axis, float radians)
{
    const float s = std::sin(radians), c = std::cos(radians), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // Column-vector rotation R (right-hand rule); rows of the row-vector form are R's columns.
    TMatrix4f m = IdentityMatrix();
    m.row[0] = {t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0};
    m.row[1] = {t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0};
    m.row[2] = {t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0};
    return m;
}

} // namespace scene
