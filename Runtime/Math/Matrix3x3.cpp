/*
 * Builds, combines and inverts 3x3 matrices, and converts between rotations and directions or
 * Euler angles. The setters overwrite the whole matrix and return it for chaining, whereas the
 * inversions and LookRotationToMatrix report failure through a bool and leave their target
 * unchanged. Inversion borrows the general 4x4 routine.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <cmath>
#include <utility>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix4x4.h"

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[4] = m_Data[8] = 1.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& element : m_Data)
        element = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& scale)
{
    SetZero();
    m_Data[0] = scale.x;
    m_Data[4] = scale.y;
    m_Data[8] = scale.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromMatrix4x4(const Matrix4x4f& other)
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = other.Get(row, column);
    return *this;
}

Matrix3x3f& Matrix3x3f::SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    const Vector3f* axes[3] = {&x, &y, &z};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = (*axes[column])[row];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    const Vector3f* axes[3] = {&x, &y, &z};
    // For orthonormal axes this is the transpose of SetAxes and so its inverse: it takes a vector
    // to its components along x, y and z.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            Get(row, column) = (*axes[row])[column];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    // The axis must be unit length and the angle in radians. For axis (0, 0, 1) and 90°, s = 1, c
    // = 0 and t = 1, so entry (1, 0) is 1 and (0, 1) is −1: x turns to y.
    float s = std::sin(angle);
    float c = std::cos(angle);
    float t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = c + t * x * x;
    Get(1, 1) = c + t * y * y;
    Get(2, 2) = c + t * z * z;
    Get(1, 0) = t * x * y + s * z;
    Get(0, 1) = t * x * y - s * z;
    Get(2, 0) = t * x * z - s * y;
    Get(0, 2) = t * x * z + s * y;
    Get(2, 1) = t * y * z + s * x;
    Get(1, 2) = t * y * z - s * x;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    const float kEpsilon = 0.000001f;
    // The dot product serves as the cosine of the angle, so both vectors must be unit length.
    float e = Dot(from, to);
    if (e > 0.999999f)
        return SetIdentity();

    if (e < -0.999999f)
    {
        // Opposite vectors: a half turn about any axis perpendicular to from.
        Vector3f left(0.0f, from.z, -from.y);
        // A from along x makes the first candidate vanish, so a perpendicular in the xz plane
        // replaces it before normalizing.
        if (Dot(left, left) < kEpsilon)
            left = Vector3f(-from.z, 0.0f, from.x);
        left = NormalizeVector3(left);
        // The sum below keeps up and negates from and left. For from = (1, 0, 0), left is (0, 0,
        // 1) and up (0, 1, 0), giving the diagonal (−1, 1, −1).
        Vector3f up = Vector3Cross(left, from);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                Get(row, column) = up[row] * up[column] - from[row] * from[column] - left[row] * left[column];
        return *this;
    }

    Vector3f v = Vector3Cross(from, to);
    // Since |v|² = 1 − e², h equals 1 / (1 + e). Parallel vectors would make this 0 / 0 and
    // opposite ones divide by 0, which is why both cases return earlier.
    float h = (1.0f - e) / Dot(v, v);
    float hvx = h * v.x;
    float hvz = h * v.z;
    float hvxy = hvx * v.y;
    float hvxz = hvx * v.z;
    float hvyz = hvz * v.y;
    Get(0, 0) = e + hvx * v.x;
    Get(0, 1) = hvxy - v.z;
    Get(0, 2) = hvxz + v.y;
    Get(1, 0) = hvxy + v.z;
    Get(1, 1) = e + h * v.y * v.y;
    Get(1, 2) = hvyz - v.x;
    Get(2, 0) = hvxz - v.y;
    Get(2, 1) = hvyz + v.x;
    Get(2, 2) = e + hvz * v.z;
    return *this;
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f result;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            result.Get(row, column) =
                a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column) + a.Get(row, 2) * b.Get(2, column);
    return result;
}

// The product is this · other, so on column vectors other acts first.
Matrix3x3f& Matrix3x3f::MultiplyInPlace(const Matrix3x3f& other)
{
    *this = *this * other;
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

bool Matrix3x3f::Invert()
{
    // Only a successful inverse is copied back, so a singular matrix keeps its old values.
    Matrix4x4f widened(*this);
    if (!InvertMatrix4x4General(widened, widened))
        return false;
    SetFromMatrix4x4(widened);
    return true;
}

bool Matrix3x3f::InvertTranspose()
{
    if (!Invert())
        return false;
    Transpose();
    return true;
}

bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f* out)
{
    float forwardLength = Magnitude(forward);
    if (forwardLength < 0.00001f)
        return false;
    Vector3f z = forward / forwardLength;

    // An up parallel to forward gives a zero cross product and fails here. Up is not normalized,
    // so a very short one fails too.
    Vector3f x = Vector3Cross(up, z);
    float xLength = Magnitude(x);
    if (xLength < 0.00001f)
        return false;
    x /= xLength;

    Vector3f y = Vector3Cross(z, x);
    // z and x are perpendicular unit vectors, so y needs no normalizing. The negated comparison
    // also rejects NaN.
    if (!(std::fabs(SqrMagnitude(y) - 1.0f) < 1e-6f))
        return false;

    out->SetAxes(x, y, z);
    return true;
}

bool MatrixToEuler(const Matrix3x3f& matrix, Vector3f& euler)
{
    bool notGimbalLocked;
    // For a pure rotation composed as Y · X · Z this entry is −sin(pitch). Past ±0.999, about
    // 87.4°, pitch snaps to ±90°. The angles are written even when the result is false.
    float s = matrix.Get(1, 2);
    if (s < 0.999f)
    {
        if (s > -0.999f)
        {
            euler.x = std::asin(-s);
            euler.y = std::atan2(matrix.Get(0, 2), matrix.Get(2, 2));
            euler.z = std::atan2(matrix.Get(1, 0), matrix.Get(1, 1));
            notGimbalLocked = true;
        }
        else
        {
            // At a pitch of ±90° yaw and roll turn about the same axis: z takes 0 and y carries both.
            euler.x = kHalfPI;
            euler.y = std::atan2(matrix.Get(0, 1), matrix.Get(0, 0));
            euler.z = 0.0f;
            notGimbalLocked = false;
        }
    }
    else
    {
        euler.x = -kHalfPI;
        euler.y = std::atan2(-matrix.Get(0, 1), matrix.Get(0, 0));
        euler.z = 0.0f;
        notGimbalLocked = false;
    }
    euler = WrapEulerAngles(euler);
    return notGimbalLocked;
}
