/*
 * Turns a polyline into pairs of view-space vertices in one pass. Each point goes through the view
 * matrix once and is carried along as next, current and previous, so that its direction can be
 * taken from a neighbour. The direction gives the sideways offset, and the fraction t along the
 * points gives width, colour and texture coordinate.
 */
#include "Runtime/Filters/Misc/CameraFacingStrip.h"

#include <cmath>

#include "Runtime/Math/MathUtility.h"

Vector2f NormalizeVector2Safe(const Vector2f& v)
{
    float sqrLength = v.x * v.x + v.y * v.y;
    if (sqrLength == 0.0f)
        return Vector2f(0.0f, 0.0f);
    float length = std::sqrt(sqrLength);
    return Vector2f(v.x / length, v.y / length);
}

Vector2f CalculateScreenSideVector(const Vector3f& q, const Vector3f& d, float halfWidth)
{
    // A segment that points straight at the eye, or has no length, gives a cross product of zero;
    // the offset is then (0, 0) and both vertices of the point coincide.
    Vector2f side = NormalizeVector2Safe(Vector2f(q.y * d.z - q.z * d.y, q.z * d.x - q.x * d.z));
    return Vector2f(side.x * halfWidth, side.y * halfWidth);
}

namespace
{
ColorRGBA32 StripTableColor(const ColorRGBA32* table, float t)
{
    // 262143 is 4 × 65536 - 1, so t = 1 lands in segment 3 and segment + 1 stays within the five
    // entries. For t = 0.5 the position is 131071: segment 1, fraction 255, almost entirely entry
    // 2.
    int position = static_cast<int>(262143.0f * t);
    // t is in [0, 1] for a strip; the clamp only guards the table index.
    position = position < 0 ? 0 : (position > 262143 ? 262143 : position);
    int segment = position >> 16;
    int fraction = (position >> 8) & 0xFF;
    const ColorRGBA32& a = table[segment];
    const ColorRGBA32& b = table[segment + 1];
    auto mix = [fraction](uint8_t x, uint8_t y) {
        // The weights add up to 256, so two equal channels come out unchanged.
        return static_cast<uint8_t>((x * (256 - fraction) + y * fraction) / 256);
    };
    return ColorRGBA32(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
}

ColorRGBAf ToFloatColor(const ColorRGBA32& c)
{
    return ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}
} // namespace

void BuildCameraFacingStrip(const LineParameters& parameters, const Vector3f* points, int count, bool bgraColors)
{
    // One point has no direction, and count - 1 would divide by zero below; the output is left
    // untouched.
    if (count < 2)
        return;
    const Matrix4x4f& view = parameters.viewMatrix;
    ColorRGBAf start = ToFloatColor(parameters.startColor);
    ColorRGBAf end = ToFloatColor(parameters.endColor);
    StripVertex* out = parameters.outVertices;
    Vector3f current = view.MultiplyPoint3(points[0]);
    Vector3f previous = current;
    for (int i = 0; i < count; ++i)
    {
        float t = static_cast<float>(i) / static_cast<float>(count - 1);
        Vector3f next = i + 1 < count ? view.MultiplyPoint3(points[i + 1]) : current;
        // The last point has no successor and reuses the segment that led to it. Both differences
        // run from the later point to the earlier one, so the two edges do not change sides at the
        // end.
        Vector3f direction = i + 1 < count ? current - next : previous - current;
        float halfWidth = 0.5f * ((1.0f - t) * parameters.startWidth + t * parameters.endWidth);
        Vector2f side = CalculateScreenSideVector(current, direction, halfWidth);

        ColorRGBA32 color;
        if (parameters.colorTable != nullptr)
        {
            color = StripTableColor(parameters.colorTable, t);
        }
        else
        {
            ColorRGBAf mixed = LerpColor(start, end, t);
            color = ColorRGBA32(NormalizedFloatToByte(mixed.r), NormalizedFloatToByte(mixed.g),
                                NormalizedFloatToByte(mixed.b), NormalizedFloatToByte(mixed.a));
        }
        if (bgraColors)
            color = ColorRGBA32(color.b, color.g, color.r, color.a);

        out[2 * i] = StripVertex{Vector3f(current.x - side.x, current.y - side.y, current.z), color, Vector2f(t, 1.0f)};
        out[2 * i + 1] = StripVertex{Vector3f(current.x + side.x, current.y + side.y, current.z), color, Vector2f(t, 0.0f)};
        if (parameters.outBounds != nullptr)
            parameters.outBounds->Encapsulate(points[i]);
        previous = current;
        current = next;
    }
}
