/*
 * Converts rotations between quaternions, Euler angles, matrices and pairs of directions, and
 * blends two quaternions. The 3x3 matrix is the meeting point: FromToQuaternion and
 * LookRotationToQuaternion build one and read it back through QuaternionFromMatrix3x3, while
 * EulerFromQuaternion goes the other way through QuaternionToMatrix3x3. Both matrix writers share
 * WriteRotation, which does not normalise, so q must already have unit length. The functions keep
 * no state between calls.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

Quaternionf LerpQuaternion(const Quaternionf& a, const Quaternionf& b, float t)
{
    Quaternionf result;
    // q and -q are the same rotation, so a negative dot means that -b lies nearer to a. Blending
    // towards b itself would turn the long way round.
    if (Dot(a, b) < 0.0f)
        result = a + (-b - a) * t;
    else
        result = a + (b - a) * t;
    // A straight blend cuts inside the unit sphere. For unit inputs and t in [0, 1] it is at least
    // about 0.707 long, so the unguarded division never meets zero.
    return NormalizeQuaternion(result);
}

Quaternionf SlerpQuaternion(const Quaternionf& a, const Quaternionf& b, float t)
{
    float dot = Dot(a, b);
    Quaternionf target = b;
    if (dot < 0.0f)
    {
        // Negating b negates the dot product too, so both must change together for the angle below
        // to match target.
        dot = -dot;
        target = -b;
    }
    // Close rotations: sin θ is too small to divide by accurately, and the arc is nearly straight.
    if (dot >= 0.95f)
        return LerpQuaternion(a, target, t);

    // Here dot lies in [0, 0.95), so the angle is between about 0.318 and π/2 and its sine is at
    // least about 0.31.
    float angle = std::acos(dot);
    // The weights keep a unit result without normalising. With dot = 0 and t = 0.5 each weight is
    // sin(π/4) / sin(π/2) = 0.7071.
    return (a * std::sin((1.0f - t) * angle) + target * std::sin(t * angle)) / std::sin(angle);
}

Quaternionf QuaternionFromEuler(const Vector3f& euler)
{
    Quaternionf aboutX(std::sin(euler.x * 0.5f), 0.0f, 0.0f, std::cos(euler.x * 0.5f));
    Quaternionf aboutY(0.0f, std::sin(euler.y * 0.5f), 0.0f, std::cos(euler.y * 0.5f));
    Quaternionf aboutZ(0.0f, 0.0f, std::sin(euler.z * 0.5f), std::cos(euler.z * 0.5f));
    // The rightmost factor acts first: z, then x, then y. Quaternion products do not commute, so
    // another order gives another rotation.
    return (aboutY * aboutX) * aboutZ;
}

Vector3f EulerFromQuaternion(const Quaternionf& q)
{
    Matrix3x3f m;
    // Every matrix term is a product of two components of q, so q and -q give the same angles.
    QuaternionToMatrix3x3(q, m);
    Vector3f euler;
    MatrixToEuler(m, euler);
    return euler;
}

namespace
{
// Writes the rotation of q into the 3x3 block of a column-major matrix with the given stride.
void WriteRotation(const Quaternionf& q, float* data, int stride)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    float* column0 = data;
    // The stride is the distance between column starts: 3 for a packed 3x3, 4 to skip the bottom
    // row of a 4x4.
    float* column1 = data + stride;
    float* column2 = data + 2 * stride;
    // A quarter turn about z, q = (0, 0, 0.7071, 0.7071), has zz = wz = 1, so column 0 becomes (0,
    // 1, 0): the x axis lands on y.
    column0[0] = 1.0f - (yy + zz);
    column0[1] = xy + wz;
    column0[2] = xz - wy;
    column1[0] = xy - wz;
    column1[1] = 1.0f - (xx + zz);
    column1[2] = yz + wx;
    column2[0] = xz + wy;
    column2[1] = yz - wx;
    column2[2] = 1.0f - (xx + yy);
}
}

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out)
{
    WriteRotation(q, out.m_Data, 3);
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& out)
{
    WriteRotation(q, out.m_Data, 4);
    // WriteRotation skips these seven elements, so they must be set here or out would keep its
    // earlier contents.
    out.m_Data[3] = 0.0f;
    out.m_Data[7] = 0.0f;
    out.m_Data[11] = 0.0f;
    out.m_Data[12] = 0.0f;
    out.m_Data[13] = 0.0f;
    out.m_Data[14] = 0.0f;
    out.m_Data[15] = 1.0f;
}

Quaternionf QuaternionFromMatrix3x3(const Matrix3x3f& m)
{
    Quaternionf q;
    float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        // For a rotation, trace + 1 equals 4w². The identity has trace 3, so s = 2 and w = 1.
        float s = std::sqrt(trace + 1.0f);
        q.w = 0.5f * s;
        // s turns from 2w into 1 / (4w), which scales differences such as m21 - m12 = 4wx down to
        // x, y and z.
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Start from the largest diagonal element so the square root stays well away from 0.
        static const int kNext[3] = {1, 2, 0};
        int i = m.Get(0, 0) < m.Get(1, 1) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        int j = kNext[i];
        int k = kNext[j];
        // The same idea for component i: this sum equals 4·q[i]². A half turn about x has diagonal
        // (1, -1, -1), so i = 0, s = 2, q.x = 1 and w = 0.
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        q[i] = 0.5f * s;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        q[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        q[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    // Takes out the length error left by rounding or by a matrix that is not quite orthonormal.
    return NormalizeQuaternion(q);
}

Quaternionf MatrixToQuaternion(const Matrix4x4f& m)
{
    return QuaternionFromMatrix3x3(Matrix3x3f(m));
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to)
{
    float fromLength = Magnitude(from);
    float toLength = Magnitude(to);
    if (fromLength < 0.00001f || toLength < 0.00001f)
        return Quaternionf::identity();
    Matrix3x3f m;
    // Only directions matter here, so both vectors are brought to unit length after the check
    // above has excluded tiny divisors.
    m.SetFromToRotation(from / fromLength, to / toLength);
    return QuaternionFromMatrix3x3(m);
}

bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* out)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(forward, up, &m))
        return false;
    *out = QuaternionFromMatrix3x3(m);
    return true;
}
