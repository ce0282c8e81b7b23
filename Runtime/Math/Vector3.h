/*
 * Supplies the 3D float vector, its inline arithmetic and the declarations of the larger turning
 * and interpolation functions. Lengths go from Magnitude through SqrMagnitude to Dot, and the
 * three normalising functions build on them. Those differ in how they treat short input: one
 * divides regardless, one returns an exactly zero-length vector as it is, and one returns zero for
 * anything up to 0.00001 long.
 */
#pragma once

#include <cmath>

// Three floats x, y, z. Default-constructed as zero.
struct Vector3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3f() = default;
    Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    // Steps from &x, so x, y and z must stay adjacent and in order. The index must be 0 to 2 and
    // is not checked.
    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }
    // Points into this vector, at three consecutive floats, so it is valid only while the vector
    // exists.
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    Vector3f& operator+=(const Vector3f& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3f& operator-=(const Vector3f& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3f& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Divides each component just as operator/ does, so both round alike; multiplying by 1 / s
    // could differ in the last bit.
    Vector3f& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    // Exact comparison, so a NaN component makes a vector unequal to itself. CompareApproximately
    // allows for rounding.
    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }
};

// (+inf, +inf, +inf): the empty minimum corner of bounds (start-up slot kStaticInitInfinity).
extern const Vector3f& kInfinityVector3f;

inline Vector3f operator+(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3f operator-(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3f operator-(const Vector3f& v)
{
    return Vector3f(-v.x, -v.y, -v.z);
}
inline Vector3f operator*(const Vector3f& v, float s)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}
inline Vector3f operator*(float s, const Vector3f& v)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}
inline Vector3f operator/(const Vector3f& v, float s)
{
    return Vector3f(v.x / s, v.y / s, v.z / s);
}

inline Vector3f Vector3Add(const Vector3f& a, const Vector3f& b)
{
    return a + b;
}
inline Vector3f Vector3MulScalar(const Vector3f& v, float s)
{
    return v * s;
}
inline float Dot(const Vector3f& a, const Vector3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of operands sets the sign: x cross y gives (0, 0, 1), y cross x gives (0, 0, -1).
// Parallel vectors give zero.
inline Vector3f Vector3Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3Cross(a, b);
}
// Component-wise product.
inline Vector3f Scale(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
// Works per component, so the result may mix both inputs: (1, 5, 2) and (3, 4, 2) give (1, 4, 2).
// If either component is NaN the comparison fails and b's is taken.
inline Vector3f Min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3f Max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
inline Vector3f Abs(const Vector3f& v)
{
    return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}
inline float SqrMagnitude(const Vector3f& v)
{
    return Dot(v, v);
}
inline float Magnitude(const Vector3f& v)
{
    return std::sqrt(SqrMagnitude(v));
}

// No guard: the zero vector gives NaNs. Callers that may see it use the forms below.
inline Vector3f NormalizeVector3(const Vector3f& v)
{
    return v / Magnitude(v);
}
// The test is for exactly zero. Components around 1e-30 have squares too small for a float, so
// such a vector also comes back unchanged and not at unit length.
inline Vector3f NormalizeVector3Safe(const Vector3f& v)
{
    float sqrLength = SqrMagnitude(v);
    if (sqrLength == 0.0f)
        return v;
    return v / std::sqrt(sqrLength);
}
// A NaN length fails the comparison too and gives the zero vector.
inline Vector3f NormalizeOrDefault(const Vector3f& v)
{
    float length = Magnitude(v);
    if (length > 0.00001f)
        return v / length;
    return Vector3f();
}

// Unclamped: t outside [0, 1] extrapolates.
inline Vector3f LerpVector3(const Vector3f& a, const Vector3f& b, float t)
{
    // For finite inputs this form returns exactly a at t = 0 and exactly b at t = 1, whereas a +
    // (b - a) * t can miss b by rounding.
    return b * t + a * (1.0f - t);
}

// Compares squared distances to avoid a root. The test is strict, so with epsilon 0 even equal
// vectors do not pass.
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon = 0.000001f)
{
    return SqrMagnitude(a - b) < epsilon * epsilon;
}

// Each component through WrapEulerAngle (MathUtility.h).
Vector3f WrapEulerAngles(const Vector3f& euler);

// Once target is within maxDelta it is returned unchanged, so repeated steps end exactly on it.
Vector3f MoveTowardsVector3(const Vector3f& current, const Vector3f& target, float maxDelta);
// Steps direction and length separately. Near-zero or nearly parallel inputs take one
// MoveTowardsVector3 step with maxMagnitudeDelta instead.
Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta,
                       float maxMagnitudeDelta);
// Turns the direction at an even rate while the length changes linearly; t is not clamped.
Vector3f SlerpVector3(const Vector3f& from, const Vector3f& to, float t);
// A unit vector perpendicular to n (n must not be the zero vector).
Vector3f OrthoNormalVectorFast(const Vector3f& n);
// normal takes priority: it keeps its direction, and tangent is bent to be perpendicular to it.
void OrthoNormalize2(Vector3f& normal, Vector3f& tangent);
// Priority runs normal, tangent, binormal. A usable binormal keeps its own side, so the set may be
// left-handed.
void OrthoNormalize3(Vector3f& normal, Vector3f& tangent, Vector3f& binormal);
