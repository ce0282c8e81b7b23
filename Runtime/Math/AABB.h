#pragma once

#include <limits>

#include "Runtime/Math/Vector3.h"

// An axis-aligned box as centre and extent (half size). Default-constructed as all zeros.
class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    AABB() = default;
    AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    // Inclusive on every axis.
    bool Contains(const Vector3f& p) const
    {
        Vector3f min = GetMin(), max = GetMax();
        return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
    }

    // Grows the box, through its min and max corners, until it holds p.
    void Encapsulate(const Vector3f& p)
    {
        Vector3f min = Min(GetMin(), p);
        Vector3f max = Max(GetMax(), p);
        m_Center = (min + max) * 0.5f;
        m_Extent = (max - min) * 0.5f;
    }
};

// An axis-aligned box as min and max corners. It starts empty (min +inf, max -inf) so the first
// point encapsulated becomes both corners; it is valid once min <= max on every axis.
class MinMaxBounds
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // The infinities are spelled out rather than read from kInfinityVector3f: bounds that are
    // globals themselves may be constructed before that constant.
    MinMaxBounds() { Init(); }
    MinMaxBounds(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}

    void Init()
    {
        const float infinity = std::numeric_limits<float>::infinity();
        m_Min = Vector3f(infinity, infinity, infinity);
        m_Max = Vector3f(-infinity, -infinity, -infinity);
    }
    void ResetToEmpty() { Init(); }

    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
    Vector3f GetSize() const { return m_Max - m_Min; }

    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }

    void Encapsulate(const Vector3f& p)
    {
        m_Min = Min(m_Min, p);
        m_Max = Max(m_Max, p);
    }
    void Encapsulate(const AABB& box)
    {
        Encapsulate(box.GetMin());
        Encapsulate(box.GetMax());
    }

    void FromAABB(const AABB& box)
    {
        m_Min = box.GetMin();
        m_Max = box.GetMax();
    }
};

inline AABB AABBFromMinMax(const Vector3f& min, const Vector3f& max)
{
    return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}
inline AABB AABBFromMinMax(const MinMaxBounds& bounds)
{
    return AABBFromMinMax(bounds.m_Min, bounds.m_Max);
}
