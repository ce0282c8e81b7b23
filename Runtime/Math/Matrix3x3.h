#pragma once

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

// 3x3 float matrix, column-major: element (row r, column c) at index c * 3 + r.
// Default-constructed as all zeros.
class Matrix3x3f
{
public:
    float m_Data[9] = {};

    Matrix3x3f() = default;
    explicit Matrix3x3f(const Matrix4x4f& other) { SetFromMatrix4x4(other); }

    float& Get(int row, int column) { return m_Data[column * 3 + row]; }
    float Get(int row, int column) const { return m_Data[column * 3 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& SetScale(const Vector3f& scale);
    // The upper-left 3x3.
    Matrix3x3f& SetFromMatrix4x4(const Matrix4x4f& other);
    // Columns x, y, z.
    Matrix3x3f& SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rows x, y, z.
    Matrix3x3f& SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rotation by angle (radians) about a unit axis.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    // The rotation that maps the unit vector from onto the unit vector to.
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // this = this * other.
    Matrix3x3f& MultiplyInPlace(const Matrix3x3f& other);
    Matrix3x3f& operator*=(const Matrix3x3f& other) { return MultiplyInPlace(other); }

    Matrix3x3f& Transpose();
    // False, and the matrix unchanged, when it is singular.
    bool Invert();
    // The normal matrix: inverse, then transpose. False and unchanged when singular.
    bool InvertTranspose();

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
};

inline Vector3f Matrix3x3MultiplyVector3(const Matrix3x3f& m, const Vector3f& v)
{
    return m.MultiplyVector3(v);
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b);

// Columns x = up × z, y = z × x, z = forward, all unit length. False (out untouched) when
// forward is near zero or parallel to up.
bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f* out);

// Euler angles (radians, R = Ry(y)·Rx(x)·Rz(z)), each wrapped into [0, 2π). False when the
// pitch is within the ±0.999 gimbal band: z is then 0 and the roll is folded into y.
bool MatrixToEuler(const Matrix3x3f& matrix, Vector3f& euler);
