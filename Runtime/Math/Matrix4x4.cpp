/*
 * Builds, combines, inverts and applies column-major 4x4 float matrices. The Set methods overwrite
 * the whole matrix and, like the in-place operations, return *this so calls can be chained. Matrix
 * products go through two kernels, one scalar and one SSE, and MatrixProduct4x4 picks between them
 * from the processor flag. Routines that accept the same matrix as input and output read their
 * inputs into locals before the first write, and that order has to survive any edit.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <xmmintrin.h>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/ProcessorSSE.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
// Fills the shared identity during static initialisation and records that its slot has run. Static
// storage starts zeroed, so code that reads the matrix before this constructor sees all zeros, not
// an identity.
struct IdentityMatrixConstant
{
    Matrix4x4f matrix;

    IdentityMatrixConstant()
    {
        matrix.SetIdentity();
        RecordStaticInit(kStaticInitIdentityMatrix);
    }
};

QUARN_STATIC_INIT(kStaticInitIdentityMatrix) IdentityMatrixConstant s_IdentityMatrix;
}

// Only a reference to the matrix inside s_IdentityMatrix, so the values it shows are valid once
// that object's constructor has run.
const Matrix4x4f& Matrix4x4f::identity = s_IdentityMatrix.matrix;

// data is really a pointer, so the caller must supply 16 readable floats in column-major order.
// The size comes from m_Data because sizeof(data) would give the size of a pointer.
Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[5] = m_Data[10] = m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    for (float& element : m_Data)
        element = 0.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFromMatrix3x3(const Matrix3x3f& other)
{
    // Supplies the fourth column and bottom row, which the 3x3 copy below never touches.
    SetIdentity();
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = other.Get(row, column);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& scale)
{
    SetIdentity();
    m_Data[0] = scale.x;
    m_Data[5] = scale.y;
    m_Data[10] = scale.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& translation)
{
    SetIdentity();
    SetPosition(translation);
    return *this;
}

// With the axes as rows, M·v is (x·v, y·v, z·v): the coordinates of v along the three axes. For
// orthonormal axes this is the inverse of the rotation that SetPositionAndAxes stores as columns.
Matrix4x4f& Matrix4x4f::SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetIdentity();
    const Vector3f* axes[3] = {&x, &y, &z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            Get(row, column) = (*axes[row])[column];
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndAxes(const Vector3f& position, const Vector3f& x, const Vector3f& y,
                                           const Vector3f& z)
{
    SetIdentity();
    const Vector3f* axes[3] = {&x, &y, &z};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = (*axes[column])[row];
    SetPosition(position);
    return *this;
}

// Multiplying by a scale on the right scales columns 0 to 2 and leaves column 3, so an existing
// translation keeps its length. Row 3 is included so that the result is also right for projective
// matrices.
Matrix4x4f& Matrix4x4f::Scale(const Vector3f& scale)
{
    for (int row = 0; row < 4; ++row)
    {
        Get(row, 0) *= scale.x;
        Get(row, 1) *= scale.y;
        Get(row, 2) *= scale.z;
    }
    return *this;
}

// Only column 3 changes: it gains the first three columns weighted by the offset, so the offset is
// measured in the matrix's own axes. After SetScale of 2 on each axis, translating by (3, 0, 0)
// puts 6, not 3, in the x translation.
Matrix4x4f& Matrix4x4f::Translate(const Vector3f& translation)
{
    for (int row = 0; row < 4; ++row)
        Get(row, 3) += Get(row, 0) * translation.x + Get(row, 1) * translation.y + Get(row, 2) * translation.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& translation, const Quaternionf& rotation)
{
    QuaternionToMatrix4x4(rotation, *this);
    SetPosition(translation);
    return *this;
}

// Scaling the columns of the rotation gives T·R·S: a point is scaled first, then rotated, then
// moved. The translation itself is therefore neither scaled nor rotated.
Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& translation, const Quaternionf& rotation, const Vector3f& scale)
{
    QuaternionToMatrix4x4(rotation, *this);
    for (int row = 0; row < 3; ++row)
    {
        Get(row, 0) *= scale.x;
        Get(row, 1) *= scale.y;
        Get(row, 2) *= scale.z;
    }
    SetPosition(translation);
    return *this;
}

// The inverse of T·R is R⁻¹·T⁻¹. The conjugate equals R⁻¹ only for a unit quaternion, and
// Translate multiplies on the right, so the negated translation passes through the inverse
// rotation as required.
Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& translation, const Quaternionf& rotation)
{
    QuaternionToMatrix4x4(Conjugate(rotation), *this);
    Translate(-translation);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    // Half the field of view, in radians: 60 degrees gives π/6 and a cotangent of about 1.732. An
    // angle of 0 would make the sine below zero.
    float halfAngle = fovY * 0.5f / 360.0f * 2.0f * kPI;
    float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Must follow SetPerspectiveCotan, which clears the matrix and writes the undivided cotangent
    // here.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

// Looks down negative z: row 3 makes w equal to -z, and after the division depth runs from -1 at
// zNear to 1 at zFar. With zNear 1 and zFar 3 the entries are -2 and -3, so z = -1 gives -1 / 1 =
// -1 and z = -3 gives 3 / 3 = 1. The two distances must differ, since their difference is a
// divisor.
Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    SetZero();
    float depth = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zNear + zFar) / depth;
    Get(3, 2) = -1.0f;
    Get(2, 3) = 2.0f * zNear * zFar / depth;
    return *this;
}

// Maps the box linearly onto -1..1 on each axis, with w staying 1. For left 0 and right 10 the x
// scale is 0.2 and the offset -1, so x = 10 lands on 1. Depth is negated as in the perspective
// form: z = -zNear goes to -1 and z = -zFar to 1. Each pair of bounds must differ.
Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    float width = right - left;
    float height = top - bottom;
    float depth = zFar - zNear;
    Get(0, 0) = 2.0f / width;
    Get(0, 3) = -(right + left) / width;
    Get(1, 1) = 2.0f / height;
    Get(1, 3) = -(top + bottom) / height;
    Get(2, 2) = -2.0f / depth;
    Get(2, 3) = -(zFar + zNear) / depth;
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Visits only the elements above the diagonal; a loop over all pairs would swap each one twice
    // and restore the original.
    for (int row = 0; row < 4; ++row)
        for (int column = row + 1; column < 4; ++column)
            std::swap(Get(row, column), Get(column, row));
    return *this;
}

Matrix4x4f& Matrix4x4f::MultiplyInPlace(const Matrix4x4f& other)
{
    MatrixProduct4x4(*this, other, *this);
    return *this;
}

bool Matrix4x4f::IsIdentity(float epsilon) const
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            float expected = row == column ? 1.0f : 0.0f;
            // Written as a negated less-than so that a NaN element counts as a mismatch; a plain
            // >= test would let it through.
            if (!(std::fabs(Get(row, column) - expected) < epsilon))
                return false;
        }
    return true;
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const
{
    float w = m_Data[3] * p.x + m_Data[7] * p.y + m_Data[11] * p.z + m_Data[15];
    // A NaN w fails this comparison too and takes the zero result below.
    if (std::fabs(w) > 1.0e-7f)
    {
        out = MultiplyPoint3(p) / w;
        return true;
    }
    out = Vector3f();
    return false;
}

void CopyMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out)
{
    // memmove rather than memcpy, so copying a matrix onto itself is well defined.
    std::memmove(out.m_Data, in.m_Data, sizeof(out.m_Data));
}

// --- Products and transposes: scalar and SSE forms, chosen once per process -----------------

namespace
{
// The flag is read on every call, so a value set through SetProcessorSSEFlag takes effect at the
// next product. Any nonzero value selects SSE, not just 1.
bool UseSSE()
{
    return GetProcessorSSEFlag() != 0;
}

// One output column is the four columns of a weighted by the entries of b's column, summed in
// the same order as the scalar loop so both paths round alike.
inline void ProductSSE(const float* a, const float* b, float* out)
{
    // Unaligned loads, because m_Data is a plain float array with no 16-byte alignment guarantee.
    __m128 a0 = _mm_loadu_ps(a);
    __m128 a1 = _mm_loadu_ps(a + 4);
    __m128 a2 = _mm_loadu_ps(a + 8);
    __m128 a3 = _mm_loadu_ps(a + 12);
    __m128 columns[4];
    for (int column = 0; column < 4; ++column)
    {
        const float* bColumn = b + column * 4;
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(bColumn[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(bColumn[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(bColumn[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(bColumn[3])));
        columns[column] = sum;
    }
    // Stored only after every input was read, so out may alias a or b.
    for (int column = 0; column < 4; ++column)
        _mm_storeu_ps(out + column * 4, columns[column]);
}

// Computes into a local array so that out may be a or b. Each sum starts from the first product
// instead of 0.0f, as in ProductSSE; starting from zero would turn a sum of negative zeros into a
// positive one and make the two paths differ.
inline void ProductScalar(const float* a, const float* b, float* out)
{
    float result[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            float sum = a[row] * b[column * 4];
            for (int k = 1; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            result[column * 4 + row] = sum;
        }
    std::memcpy(out, result, sizeof(result));
}
}

void MatrixProduct4x4Scalar(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    ProductScalar(a.m_Data, b.m_Data, out.m_Data);
}

// Runs the SSE kernel without consulting the processor flag, so the choice is left to the caller.
void MultiplyMatrices4x4SSE(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    ProductSSE(a.m_Data, b.m_Data, out.m_Data);
}

void MatrixProduct4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    if (UseSSE())
        ProductSSE(a.m_Data, b.m_Data, out.m_Data);
    else
        ProductScalar(a.m_Data, b.m_Data, out.m_Data);
}

void TransposeMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out)
{
    if (UseSSE())
    {
        // All four columns are in registers before the first store, which lets out be in. The
        // scalar path below gets the same property from its copy.
        __m128 column0 = _mm_loadu_ps(in.m_Data);
        __m128 column1 = _mm_loadu_ps(in.m_Data + 4);
        __m128 column2 = _mm_loadu_ps(in.m_Data + 8);
        __m128 column3 = _mm_loadu_ps(in.m_Data + 12);
        _MM_TRANSPOSE4_PS(column0, column1, column2, column3);
        _mm_storeu_ps(out.m_Data, column0);
        _mm_storeu_ps(out.m_Data + 4, column1);
        _mm_storeu_ps(out.m_Data + 8, column2);
        _mm_storeu_ps(out.m_Data + 12, column3);
        return;
    }
    Matrix4x4f result = in;
    result.Transpose();
    out = result;
}

// temp holds base * a[i], so out[i] may be a[i] or b[i] at the same index. base is read again for
// each element and must not lie inside out, or later products would use an overwritten base. The
// processor flag is tested once, outside the loops.
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* out, int count)
{
    float temp[16];
    if (UseSSE())
    {
        for (int i = 0; i < count; ++i)
        {
            ProductSSE(base.m_Data, a[i].m_Data, temp);
            ProductSSE(temp, b[i].m_Data, out[i].m_Data);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        ProductScalar(base.m_Data, a[i].m_Data, temp);
        ProductScalar(temp, b[i].m_Data, out[i].m_Data);
    }
}

// --- Inverses ---------------------------------------------------------------------------------

bool InvertMatrix4x4General(const Matrix4x4f& in, Matrix4x4f& out)
{
    // Each row holds a row of in followed by the same row of the identity.
    float rows[4][8];
    // From here on the work uses only this copy, so out may be in.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            rows[row][column] = in.Get(row, column);
            rows[row][column + 4] = row == column ? 1.0f : 0.0f;
        }

    // Forward elimination: each pass clears the entries below one pivot and leaves the left half
    // upper triangular.
    for (int pivotColumn = 0; pivotColumn < 4; ++pivotColumn)
    {
        // Partial pivoting: the largest magnitude wins; on a tie the upper row stays.
        int pivotRow = pivotColumn;
        for (int row = pivotColumn + 1; row < 4; ++row)
            if (std::fabs(rows[row][pivotColumn]) > std::fabs(rows[pivotRow][pivotColumn]))
                pivotRow = row;
        // The pivot is the largest magnitude left in its column, so zero here means the whole
        // remainder is zero and no inverse exists. The test is exact: a nearly singular matrix
        // still passes and yields very large values.
        if (rows[pivotRow][pivotColumn] == 0.0f)
            return false;
        if (pivotRow != pivotColumn)
            for (int k = 0; k < 8; ++k)
                std::swap(rows[pivotRow][k], rows[pivotColumn][k]);

        for (int row = pivotColumn + 1; row < 4; ++row)
        {
            float factor = rows[row][pivotColumn] / rows[pivotColumn][pivotColumn];
            // Starts right of the pivot column, whose entry is known to cancel and is set to an
            // exact zero afterwards.
            for (int k = pivotColumn + 1; k < 8; ++k)
                rows[row][k] -= factor * rows[pivotColumn][k];
            rows[row][pivotColumn] = 0.0f;
        }
    }

    // Back-substitution from the last row up, scaling each pivot to 1.
    for (int pivotColumn = 3; pivotColumn >= 0; --pivotColumn)
    {
        float scale = 1.0f / rows[pivotColumn][pivotColumn];
        // Only the right half is updated, because the left half's remaining entries serve just as
        // factors and are not part of the result. Working upwards means a row is final before it
        // is subtracted from the rows above.
        for (int k = 4; k < 8; ++k)
            rows[pivotColumn][k] *= scale;
        for (int row = 0; row < pivotColumn; ++row)
        {
            float factor = rows[row][pivotColumn];
            for (int k = 4; k < 8; ++k)
                rows[row][k] -= factor * rows[pivotColumn][k];
        }
    }

    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out.Get(row, column) = rows[row][column + 4];
    return true;
}

// Divides the transposed cofactors of the upper 3x3 by its determinant, then derives the
// translation. Unlike InvertMatrix4x4General, a failure overwrites out, so a caller inverting in
// place loses its input.
bool InvertMatrix3x4(const Matrix4x4f& in, Matrix4x4f& out)
{
    float m00 = in.Get(0, 0), m01 = in.Get(0, 1), m02 = in.Get(0, 2);
    float m10 = in.Get(1, 0), m11 = in.Get(1, 1), m12 = in.Get(1, 2);
    float m20 = in.Get(2, 0), m21 = in.Get(2, 1), m22 = in.Get(2, 2);
    Vector3f translation = in.GetPosition();

    // Positive and negative terms are summed apart so that large terms of opposite sign cancel
    // once, at the end, instead of shedding precision on the way.
    float positive = 0.0f;
    float negative = 0.0f;
    const float terms[6] = {m00 * m11 * m22, m10 * m21 * m02, m20 * m01 * m12,
                            -m20 * m11 * m02, -m10 * m01 * m22, -m00 * m21 * m12};
    for (float term : terms)
    {
        if (term >= 0.0f)
            positive += term;
        else
            negative += term;
    }
    float determinant = positive + negative;
    // Squaring ignores the sign, so mirroring matrices are accepted. The limit is a determinant of
    // about 3.2e-13 in magnitude: a uniform scale of 1e-4 gives 1e-12 and passes, while 6e-5 gives
    // about 2.2e-13 and fails.
    if (determinant * determinant < 1e-25f)
    {
        out.SetZero();
        return false;
    }

    float inverse = 1.0f / determinant;
    Matrix4x4f result;
    result.Get(0, 0) = (m11 * m22 - m21 * m12) * inverse;
    result.Get(0, 1) = -(m01 * m22 - m21 * m02) * inverse;
    result.Get(0, 2) = (m01 * m12 - m11 * m02) * inverse;
    result.Get(1, 0) = -(m10 * m22 - m20 * m12) * inverse;
    result.Get(1, 1) = (m00 * m22 - m20 * m02) * inverse;
    result.Get(1, 2) = -(m00 * m12 - m10 * m02) * inverse;
    result.Get(2, 0) = (m10 * m21 - m20 * m11) * inverse;
    result.Get(2, 1) = -(m00 * m21 - m20 * m01) * inverse;
    result.Get(2, 2) = (m00 * m11 - m10 * m01) * inverse;
    // Undoing M·p + t gives M⁻¹·p - M⁻¹·t, so the new translation is the old one through the
    // inverted 3x3, negated. For a scale of 2 and a translation of 6 along x it is -(0.5 * 6) =
    // -3.
    for (int row = 0; row < 3; ++row)
        result.Get(row, 3) = -(result.Get(row, 0) * translation.x + result.Get(row, 1) * translation.y +
                               result.Get(row, 2) * translation.z);
    result.Get(3, 3) = 1.0f;
    out = result;
    return true;
}

// Compares absolute differences element by element, so the tolerance does not grow with large
// values. NaN never matches, and neither do two equal infinities, whose difference is NaN.
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) < epsilon))
            return false;
    return true;
}

// --- Array transforms: four elements per iteration, then the remainder ------------------------

void TransformPointArray3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // Copies the four inputs before any output is written, so out may be in. With a count of
        // 6, one pass handles indices 0 to 3 and the loop below handles 4 and 5.
        Vector3f p0 = in[i], p1 = in[i + 1], p2 = in[i + 2], p3 = in[i + 3];
        out[i] = m.MultiplyPoint3(p0);
        out[i + 1] = m.MultiplyPoint3(p1);
        out[i + 2] = m.MultiplyPoint3(p2);
        out[i + 3] = m.MultiplyPoint3(p3);
    }
    for (; i < count; ++i)
        out[i] = m.MultiplyPoint3(in[i]);
}

// Column 3 is ignored, so translation has no effect. Results are not renormalised: a scale in the
// matrix changes their length.
void TransformDirectionArray3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Vector3f v0 = in[i], v1 = in[i + 1], v2 = in[i + 2], v3 = in[i + 3];
        out[i] = m.MultiplyVector3(v0);
        out[i + 1] = m.MultiplyVector3(v1);
        out[i + 2] = m.MultiplyVector3(v2);
        out[i + 3] = m.MultiplyVector3(v3);
    }
    for (; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}
