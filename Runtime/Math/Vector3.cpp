/*
 * Steps, turns and interpolates 3D vectors and makes sets of them orthonormal. RotateTowards and
 * SlerpVector3 treat direction and length apart: they turn the unit direction with an axis-angle
 * matrix, then scale it. Where vectors are near zero or nearly parallel, the cross product gives
 * no reliable axis, so both fall back to straight-line movement. OrthoNormalVectorFast supplies a
 * perpendicular for opposite vectors and for tangents that collapse.
 */
#include "Runtime/Math/Vector3.h"

#include <algorithm>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix3x3.h"

Vector3f WrapEulerAngles(const Vector3f& euler)
{
    return Vector3f(WrapEulerAngle(euler.x), WrapEulerAngle(euler.y), WrapEulerAngle(euler.z));
}

Vector3f MoveTowardsVector3(const Vector3f& current, const Vector3f& target, float maxDelta)
{
    Vector3f delta = target - current;
    float sqrDistance = SqrMagnitude(delta);
    // Returning target itself avoids overshoot and leftover rounding error, and comparing squares
    // delays the root until it is needed.
    if (sqrDistance <= maxDelta * maxDelta)
        return target;
    float distance = std::sqrt(sqrDistance);
    // Reached with a tiny maxDelta; staying put avoids dividing by a distance close to zero.
    if (distance <= 0.00001f)
        return current;
    // From the origin towards (3, 4, 0) with maxDelta 2, the distance is 5 and the result is (1.2,
    // 1.6, 0).
    return current + delta / distance * maxDelta;
}

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta,
                       float maxMagnitudeDelta)
{
    float currentLength = Magnitude(current);
    float targetLength = Magnitude(target);
    // Written as a negated test so that a NaN length also takes this branch.
    if (!(currentLength > 0.00001f && targetLength > 0.00001f))
        return MoveTowardsVector3(current, target, maxMagnitudeDelta);

    Vector3f currentDirection = current / currentLength;
    Vector3f targetDirection = target / targetLength;
    float dot = Dot(currentDirection, targetDirection);
    if (dot > 0.99999f)
        return MoveTowardsVector3(current, target, maxMagnitudeDelta);

    Vector3f axis;
    float angle;
    if (dot < -0.99999f)
    {
        // Opposite vectors: any perpendicular axis turns one towards the other.
        axis = OrthoNormalVectorFast(currentDirection);
        angle = maxRadiansDelta;
    }
    else
    {
        // Capping at the angle between the vectors makes the turn stop on the target direction.
        angle = std::min(maxRadiansDelta, std::acos(dot));
        // The cross product of unit vectors is only as long as the sine of their angle, so it is
        // normalised before serving as an axis. Its operand order makes the turn run from current
        // to target.
        axis = NormalizeVector3(Vector3Cross(currentDirection, targetDirection));
    }
    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, angle);
    Vector3f rotated = rotation.MultiplyVector3(currentDirection);
    return rotated * MoveTowardsFloat(currentLength, targetLength, maxMagnitudeDelta);
}

Vector3f SlerpVector3(const Vector3f& from, const Vector3f& to, float t)
{
    float fromLength = Magnitude(from);
    float toLength = Magnitude(to);
    if (fromLength < 0.00001f || toLength < 0.00001f)
        return LerpVector3(from, to, t);

    // Length is blended linearly, apart from the turn: 2 and 4 at t = 0.25 give 2.5.
    float length = fromLength * (1.0f - t) + toLength * t;
    float dot = Dot(from, to) / (fromLength * toLength);
    if (dot > 0.99999f)
        return LerpVector3(from, to, t);

    Vector3f fromDirection = from / fromLength;
    Vector3f axis;
    float angle;
    if (dot < -0.99999f)
    {
        axis = OrthoNormalVectorFast(fromDirection);
        // The vectors are half a turn apart, so t scales π directly.
        angle = t * kPI;
    }
    else
    {
        axis = NormalizeVector3(Vector3Cross(from, to));
        angle = t * std::acos(dot);
    }
    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, angle);
    return rotation.MultiplyVector3(fromDirection) * length;
}

Vector3f OrthoNormalVectorFast(const Vector3f& n)
{
    // Divides by the length of a component pair that cannot be small for a unit n: y and z when z
    // is large, otherwise x and y. So (0, 0, 1) gives (0, -1, 0) and (1, 0, 0) gives (0, 1, 0).
    if (std::fabs(n.z) > kOneOverSqrt2)
    {
        float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

// The projections that follow are only right for a unit normal, so a near-zero one is replaced by
// the x axis.
static void NormalizeOrUnitX(Vector3f& normal)
{
    float length = Magnitude(normal);
    if (length > 0.00001f)
        normal /= length;
    else
        normal = Vector3f(1.0f, 0.0f, 0.0f);
}

void OrthoNormalize2(Vector3f& normal, Vector3f& tangent)
{
    NormalizeOrUnitX(normal);
    // Removes the part of tangent along normal. Normal (0, 0, 1) and tangent (3, 0, 5) leave (3,
    // 0, 0), which is then scaled to (1, 0, 0).
    tangent -= normal * Dot(normal, tangent);
    float length = Magnitude(tangent);
    if (length < 0.00001f)
        tangent = OrthoNormalVectorFast(normal);
    else
        tangent /= length;
}

void OrthoNormalize3(Vector3f& normal, Vector3f& tangent, Vector3f& binormal)
{
    NormalizeOrUnitX(normal);
    tangent -= normal * Dot(normal, tangent);
    float tangentLength = Magnitude(tangent);
    if (tangentLength > 0.00001f)
        tangent /= tangentLength;
    else
        tangent = OrthoNormalVectorFast(normal);

    // Both dot products use the binormal as it came in, since the subtraction happens last. The
    // tangent must already be final here.
    binormal -= normal * Dot(normal, binormal) + tangent * Dot(tangent, binormal);
    float binormalLength = Magnitude(binormal);
    if (binormalLength > 0.00001f)
        binormal /= binormalLength;
    else
        binormal = Vector3Cross(normal, tangent);
}
