#pragma once

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
struct Quaternionf;

// 4x4 float matrix, column-major: element (row r, column c) at index c * 4 + r. Points and
// directions are column vectors multiplied on the right (M·v); the translation sits at indices
// 12, 13, 14. Default-constructed as all zeros.
class Matrix4x4f
{
public:
    float m_Data[16] = {};

    // Process-wide identity (start-up slot kStaticInitIdentityMatrix).
    static const Matrix4x4f& identity;

    Matrix4x4f() = default;
    explicit Matrix4x4f(const float data[16]);
    explicit Matrix4x4f(const Matrix3x3f& other) { SetFromMatrix3x3(other); }

    float& Get(int row, int column) { return m_Data[column * 4 + row]; }
    float Get(int row, int column) const { return m_Data[column * 4 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    void SetPosition(const Vector3f& position)
    {
        m_Data[12] = position.x;
        m_Data[13] = position.y;
        m_Data[14] = position.z;
    }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    // Upper-left 3x3 from other, zero translation, bottom row (0, 0, 0, 1).
    Matrix4x4f& SetFromMatrix3x3(const Matrix3x3f& other);
    Matrix4x4f& SetScale(const Vector3f& scale);
    Matrix4x4f& SetTranslate(const Vector3f& translation);
    // Rows 0..2 of the rotation part are x, y, z; no translation.
    Matrix4x4f& SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Columns x, y, z and translation position.
    Matrix4x4f& SetPositionAndAxes(const Vector3f& position, const Vector3f& x, const Vector3f& y,
                                   const Vector3f& z);
    // this = this * Scale(scale).
    Matrix4x4f& Scale(const Vector3f& scale);
    // this = this * Translate(translation).
    Matrix4x4f& Translate(const Vector3f& translation);

    Matrix4x4f& SetTR(const Vector3f& translation, const Quaternionf& rotation);
    Matrix4x4f& SetTRS(const Vector3f& translation, const Quaternionf& rotation, const Vector3f& scale);
    // The inverse of SetTR(translation, rotation) for a unit rotation.
    Matrix4x4f& SetTRInverse(const Vector3f& translation, const Quaternionf& rotation);

    // fovY in degrees.
    Matrix4x4f& SetPerspective(float fovY, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    Matrix4x4f& Transpose();
    // this = this * other (through the SSE dispatch).
    Matrix4x4f& MultiplyInPlace(const Matrix4x4f& other);
    Matrix4x4f& operator*=(const Matrix4x4f& other) { return MultiplyInPlace(other); }

    // Diagonal within epsilon of 1 and the rest within epsilon of 0, strictly.
    bool IsIdentity(float epsilon = 0.00001f) const;

    // Rows 0..2 of M·(p, 1); no perspective division.
    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                        m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                        m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
    }
    // The upper 3x3 times v.
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    // Rows 0..2 of M·(p, 1) divided by row 3. When |w| <= 1e-7 (a point on the camera plane)
    // out becomes (0, 0, 0) and the result is false.
    bool PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const;
};

void CopyMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out);
void TransposeMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out);

// out = a * b. Every product accepts out aliasing a or b.
void MatrixProduct4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
void MatrixProduct4x4Scalar(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
void MultiplyMatrices4x4SSE(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);

// out[i] = (base * a[i]) * b[i] for i in [0, count).
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* out, int count);

// Gauss-Jordan with partial pivoting. False, and out not written, when a pivot is exactly 0.
// out may be in.
bool InvertMatrix4x4General(const Matrix4x4f& in, Matrix4x4f& out);
// For affine matrices (bottom row taken as (0, 0, 0, 1)). False, and out set to all zeros,
// when det² < 1e-25 for the upper 3x3. out may be in.
bool InvertMatrix3x4(const Matrix4x4f& in, Matrix4x4f& out);

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = 0.00001f);

// out[i] = rows 0..2 of m·(in[i], 1). out may be in.
void TransformPointArray3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
// out[i] = (upper 3x3 of m)·in[i]. out may be in.
void TransformDirectionArray3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
