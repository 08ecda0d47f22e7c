// Vector maths of the scene layer: plain records for points, directions,
// texture points and 4 x 4 matrices, all in 32-bit floats.
//
// Conventions (the whole program relies on them):
// - A TVector4f is (x, y, z, w): w = 1 for points, 0 for directions.
//   Lengths, dot and cross products use x, y, z only; cross products are
//   right-handed.
// - Matrices act on row vectors: p' = p * M. Row 3 holds the translation.
//   Stored row after row, a TMatrix4f is exactly the column-major array that
//   glLoadMatrixf / glMultMatrixf expect, so it is handed to GL unchanged.
#pragma once

#include <cmath>

namespace scene {

struct TAffineVector {
    float x = 0, y = 0, z = 0;
};

struct TVector4f {
    float x = 0, y = 0, z = 0, w = 0;
};

struct TTexPoint {
    float s = 0, t = 0;
};

struct TMatrix4f {
    TVector4f row[4];
};

// pi / 180 as the program holds it: a 32-bit float.
inline constexpr float cDegToRad = 0.017453292f;

inline TVector4f PointMake(float x, float y, float z) { return {x, y, z, 1.0f}; }
inline TVector4f VectorMake(float x, float y, float z, float w = 0.0f) { return {x, y, z, w}; }
inline TAffineVector AffineMake(float x, float y, float z) { return {x, y, z}; }
inline TAffineVector Affine(const TVector4f& v) { return {v.x, v.y, v.z}; }

// Four-component arithmetic.
inline TVector4f operator+(const TVector4f& a, const TVector4f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline TVector4f operator-(const TVector4f& a, const TVector4f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline TVector4f operator*(const TVector4f& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline TVector4f operator*(float s, const TVector4f& a) { return a * s; }
inline bool operator==(const TVector4f& a, const TVector4f& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

inline TAffineVector operator+(const TAffineVector& a, const TAffineVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TAffineVector operator-(const TAffineVector& a, const TAffineVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TAffineVector operator*(const TAffineVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline bool operator==(const TAffineVector& a, const TAffineVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// x, y, z only.
inline float DotProduct(const TVector4f& a, const TVector4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float DotProduct(const TAffineVector& a, const TAffineVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Right-handed cross product of x, y, z; w of the result is 0.
inline TVector4f CrossProduct(const TVector4f& a, const TVector4f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline TAffineVector CrossProduct(const TAffineVector& a, const TAffineVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float VectorLength(const TVector4f& v) { return std::sqrt(DotProduct(v, v)); }
inline float VectorLength(const TAffineVector& v) { return std::sqrt(DotProduct(v, v)); }

// Scales x, y, z to unit length (w kept). A zero vector stays zero.
inline TVector4f VectorNormalize(const TVector4f& v)
{
    const float len = VectorLength(v);
    if (len == 0.0f)
        return v;
    const float inv = 1.0f / len;
    return {v.x * inv, v.y * inv, v.z * inv, v.w};
}
inline TAffineVector VectorNormalize(const TAffineVector& v)
{
    const float len = VectorLength(v);
    if (len == 0.0f)
        return v;
    const float inv = 1.0f / len;
    return {v.x * inv, v.y * inv, v.z * inv};
}

TMatrix4f IdentityMatrix();
// Row vector times matrix: all four components of v take part.
TVector4f VectorTransform(const TVector4f& v, const TMatrix4f& m);
// The point (x, y, z, 1) through m; returns x, y, z.
TAffineVector PointTransform(const TAffineVector& p, const TMatrix4f& m);
// The direction (x, y, z, 0) through m; returns x, y, z.
TAffineVector DirectionTransform(const TAffineVector& d, const TMatrix4f& m);
// a then b: p * (a * b) = (p * a) * b.
TMatrix4f MatrixMultiply(const TMatrix4f& a, const TMatrix4f& b);
// General inverse; a singular matrix gives the identity.
TMatrix4f MatrixInvert(const TMatrix4f& m);
// Rotation by `radians` about the unit `axis` following the right-hand rule
// (counter-clockwise seen from the axis tip), as a row-vector matrix.
TMatrix4f CreateRotationMatrix(const TAffineVector& axis, float radians);

} // namespace scene
