// The Math module: vector, rotation, matrix and box math for scripts, computed with the engine's
// own functions so that a script and the engine get bit-identical answers. Nothing here raises;
// degenerate inputs give the neutral results documented per member.

#include <algorithm>
#include <cmath>

#include "Runtime/ExportGenerated/StandalonePlayer/MathBindings.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kMathModuleSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/Math.cpp";

float ClampUnitInterval(float t)
{
    return std::min(std::max(t, 0.0f), 1.0f);
}

// Any axis length: the axis is normalised here, and a (near) zero axis gives no rotation.
Quaternionf AxisAngleToQuaternionSafe(const Vector3f& axis, float angle)
{
    const float length = Magnitude(axis);
    if (!(length > 0.000001f))
        return Quaternionf::identity();
    const float halfAngle = angle * 0.5f;
    const float s = std::sin(halfAngle) / length;
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(halfAngle));
}

uint32_t NextPowerOfTwo(uint32_t v)
{
    v -= 1;
    v |= v >> 16;
    v |= v >> 8;
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    return v + 1;
}
} // namespace

Vector3f Vector3_INTERNAL_CALL_Slerp(Vector3f* from, Vector3f* to, float t)
{
    return SlerpVector3(*from, *to, ClampUnitInterval(t));
}

Quaternionf Quaternion_INTERNAL_CALL_AngleAxis(float angle, Vector3f* axis)
{
    return AxisAngleToQuaternionSafe(*axis, angle / 360.0f * 2.0f * 3.1415927f);
}

Quaternionf Quaternion_INTERNAL_CALL_LookRotation(Vector3f* forward, Vector3f* upwards)
{
    Quaternionf rotation = Quaternionf::identity();
    if (LookRotationToQuaternion(*forward, *upwards, &rotation))
        return rotation;
    // No usable up vector (parallel to forward): still look along forward, by the shortest turn
    // of the z axis onto it.
    const float length = Magnitude(*forward);
    if (length > 0.00001f)
    {
        Matrix3x3f matrix;
        matrix.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), *forward / length);
        return QuaternionFromMatrix3x3(matrix);
    }
    LogMessageFromString("Look rotation viewing vector is zero", 0, kMathModuleSourcePath, 0, kLogModeLog);
    return Quaternionf::identity();
}

Quaternionf Quaternion_INTERNAL_CALL_Slerp(Quaternionf* from, Quaternionf* to, float t)
{
    return SlerpQuaternion(*from, *to, ClampUnitInterval(t));
}

Quaternionf Quaternion_INTERNAL_CALL_Lerp(Quaternionf* from, Quaternionf* to, float t)
{
    return LerpQuaternion(*from, *to, ClampUnitInterval(t));
}

Vector3f Quaternion_INTERNAL_CALL_Internal_ToEulerRad(Quaternionf* rotation)
{
    return EulerFromQuaternion(NormalizeQuaternionSafe(*rotation));
}

void Quaternion_INTERNAL_CALL_Internal_ToAxisAngleRad(Quaternionf* q, Vector3f* axis, float* angle)
{
    const Quaternionf unit = NormalizeQuaternionSafe(*q);
    // Rounding can put w a hair outside [-1, 1], where acos and the square root give NaN.
    const float w = std::min(std::max(unit.w, -1.0f), 1.0f);
    *angle = 2.0f * std::acos(w);
    if (std::fabs(*angle) < 0.000001f)
    {
        *axis = Vector3f(1.0f, 0.0f, 0.0f);
        return;
    }
    const float scale = 1.0f / std::sqrt(1.0f - w * w);
    *axis = Vector3f(unit.x * scale, unit.y * scale, unit.z * scale);
}

Quaternionf Quaternion_INTERNAL_CALL_AxisAngle(Vector3f* axis, float angle)
{
    return AxisAngleToQuaternionSafe(*axis, angle);
}

Matrix4x4f Matrix4x4_INTERNAL_CALL_Inverse(Matrix4x4f* m)
{
    Matrix4x4f result = *m;
    InvertMatrix4x4General(*m, result);
    return result;
}

Matrix4x4f Matrix4x4_INTERNAL_CALL_Transpose(Matrix4x4f* m)
{
    Matrix4x4f result = *m;
    result.Transpose();
    return result;
}

ScriptingBool Matrix4x4_get_isIdentity(MonoObject* self)
{
    // A member of a value type receives the address of the value itself, not an object.
    const Matrix4x4f* matrix = reinterpret_cast<const Matrix4x4f*>(self);
    return ToScriptingBool(matrix->IsIdentity(0.00001f));
}

Matrix4x4f Matrix4x4_INTERNAL_CALL_TRS(Vector3f* pos, Quaternionf* q, Vector3f* s)
{
    Matrix4x4f result;
    result.SetTRS(*pos, *q, *s);
    return result;
}

Matrix4x4f Matrix4x4_Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix4x4f result;
    result.SetOrtho(left, right, bottom, top, zNear, zFar);
    return result;
}

Matrix4x4f Matrix4x4_Perspective(float fov, float aspect, float zNear, float zFar)
{
    Matrix4x4f result;
    result.SetPerspective(fov, aspect, zNear, zFar);
    return result;
}

ScriptingBool Bounds_INTERNAL_CALL_Internal_Contains(AABB* m, Vector3f* point)
{
    const Vector3f min = m->GetMin();
    const Vector3f max = m->GetMax();
    const bool inside = min.x <= point->x && point->x <= max.x && min.y <= point->y && point->y <= max.y &&
                        min.z <= point->z && point->z <= max.z;
    return ToScriptingBool(inside);
}

int32_t Mathf_ClosestPowerOfTwo(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint32_t next = NextPowerOfTwo(v);
    const uint32_t previous = next / 2;
    // Unsigned differences: a tie goes to the larger power.
    return static_cast<int32_t>(v - previous < next - v ? previous : next);
}

ScriptingBool Mathf_IsPowerOfTwo(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    return ToScriptingBool((v & (v - 1)) == 0);
}

int32_t Mathf_NextPowerOfTwo(int32_t value)
{
    return static_cast<int32_t>(NextPowerOfTwo(static_cast<uint32_t>(value)));
}

float Mathf_PerlinNoise(float x, float y)
{
    return (PerlinNoise::Noise(x, y) + 0.69f) / 1.483f;
}
