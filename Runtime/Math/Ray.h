#pragma once

#include "Runtime/Math/Vector3.h"

// A half-line from an origin along a direction. The direction is used as given (not normalised),
// so ray parameters are in units of its length. Laid out as origin then direction, 24 bytes, the
// form in which rays cross the script boundary.
class Ray
{
public:
    Vector3f m_Origin;
    Vector3f m_Direction;

    Ray() = default;
    Ray(const Vector3f& origin, const Vector3f& direction) : m_Origin(origin), m_Direction(direction) {}

    const Vector3f& GetOrigin() const { return m_Origin; }
    const Vector3f& GetDirection() const { return m_Direction; }
    Vector3f GetPoint(float t) const { return m_Origin + m_Direction * t; }
};

static_assert(sizeof(Ray) == 24, "Ray is exchanged as 24 bytes: origin then direction");
