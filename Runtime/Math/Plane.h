#pragma once

#include "Runtime/Math/Vector3.h"

// A plane as normal n and distance d. A point p lies on the positive (inner) side when
// n·p + d >= 0. Laid out as the normal's three floats then the distance, 16 bytes, so arrays of
// planes cross the script boundary unconverted. Default-constructed as all zeros.
class Plane
{
public:
    Vector3f m_Normal;
    float m_Distance = 0.0f;

    Plane() = default;
    Plane(const Vector3f& normal, float distance) : m_Normal(normal), m_Distance(distance) {}
    Plane(float a, float b, float c, float d) : m_Normal(a, b, c), m_Distance(d) {}

    const Vector3f& GetNormal() const { return m_Normal; }
    float GetDistance() const { return m_Distance; }

    // n·p + d: signed, and in units of the normal's length.
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(m_Normal, p) + m_Distance; }
};

static_assert(sizeof(Plane) == 16, "Plane is exchanged as 16 bytes: normal then distance");
