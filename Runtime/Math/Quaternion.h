#pragma once

#include <cmath>

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;

// A rotation x, y, z, w (w last). Rotation operations assume unit length.
// Default-constructed as all zeros; the identity is Quaternionf::identity().
struct Quaternionf
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Quaternionf() = default;
    Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }

    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }

    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }
};

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Quaternionf operator-(const Quaternionf& q)
{
    return Quaternionf(-q.x, -q.y, -q.z, -q.w);
}
inline Quaternionf operator*(const Quaternionf& q, float s)
{
    return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s);
}
inline Quaternionf operator*(float s, const Quaternionf& q)
{
    return q * s;
}
inline Quaternionf operator/(const Quaternionf& q, float s)
{
    return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s);
}

// Hamilton product a·b: rotating by it rotates by b first, then by a.
inline Quaternionf QuaternionMultiply(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return QuaternionMultiply(a, b);
}
// q = q·b.
inline Quaternionf& QuaternionMultiplyAssign(Quaternionf& q, const Quaternionf& b)
{
    q = QuaternionMultiply(q, b);
    return q;
}

inline float Dot(const Quaternionf& a, const Quaternionf& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float SqrMagnitude(const Quaternionf& q)
{
    return Dot(q, q);
}
inline float Magnitude(const Quaternionf& q)
{
    return std::sqrt(SqrMagnitude(q));
}
// No zero guard.
inline Quaternionf NormalizeQuaternion(const Quaternionf& q)
{
    return q / Magnitude(q);
}
// The identity when |q| < 0.00001.
inline Quaternionf NormalizeQuaternionSafe(const Quaternionf& q)
{
    float length = Magnitude(q);
    if (length < 0.00001f)
        return Quaternionf::identity();
    return q / length;
}
// The inverse rotation of a unit quaternion.
inline Quaternionf Conjugate(const Quaternionf& q)
{
    return Quaternionf(-q.x, -q.y, -q.z, q.w);
}
// The inverse for any non-zero quaternion.
inline Quaternionf Inverse(const Quaternionf& q)
{
    return Conjugate(q) / SqrMagnitude(q);
}
// (axis·sin(angle/2), cos(angle/2)); the axis must be unit length, the angle in radians.
inline Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float halfAngle = angle * 0.5f;
    float s = std::sin(halfAngle);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(halfAngle));
}

inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = 0.000001f)
{
    return SqrMagnitude(a - b) < epsilon * epsilon;
}

// The rotation matrix of q applied to v, written out.
inline Vector3f RotateVectorByQuaternion(const Quaternionf& q, const Vector3f& v)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3f((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                    (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
                    (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
}
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v)
{
    return RotateVectorByQuaternion(q, v);
}

// Normalised linear interpolation along the shorter arc; t is not clamped.
Quaternionf LerpQuaternion(const Quaternionf& a, const Quaternionf& b, float t);
// Spherical along the shorter arc; close rotations (a·b >= 0.95) take LerpQuaternion.
Quaternionf SlerpQuaternion(const Quaternionf& a, const Quaternionf& b, float t);

// Euler angles in radians; R = Ry(y)·Rx(x)·Rz(z).
Quaternionf QuaternionFromEuler(const Vector3f& euler);
// Each angle wrapped into [0, 2π).
Vector3f EulerFromQuaternion(const Quaternionf& q);

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out);
// Rotation in the upper 3x3, zero translation, bottom row (0, 0, 0, 1).
void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& out);
Quaternionf QuaternionFromMatrix3x3(const Matrix3x3f& m);
// From the upper 3x3.
Quaternionf MatrixToQuaternion(const Matrix4x4f& m);

// The rotation that turns from towards to; the identity when either is near zero.
Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to);
// False, and out untouched, when forward is near zero or parallel to up.
bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* out);
