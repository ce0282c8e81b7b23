#pragma once

// The camera-facing strip: a polyline of world points becomes a triangle strip in view space,
// each point two vertices placed sideways, on screen, by half the local width. Widths are world
// units at the point's depth. Lines, trails and stretched particles are drawn with it; the caller
// draws the strip with an identity view matrix.

#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

// One strip vertex, 24 bytes: the channels position, colour, texture coordinate 0 (mask 13).
struct StripVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(StripVertex) == 24, "strip vertices are 24 bytes");

struct LineParameters
{
    // Rewritten for every build.
    StripVertex* outVertices = nullptr;
    MinMaxBounds* outBounds = nullptr;
    // Five packed colours along the strip, or null for the start and end colours.
    const ColorRGBA32* colorTable = nullptr;
    Matrix4x4f viewMatrix;
    // The settings.
    ColorRGBA32 startColor = ColorRGBA32(255, 255, 255, 255);
    ColorRGBA32 endColor = ColorRGBA32(255, 255, 255, 255);
    float startWidth = 1.0f;
    float endWidth = 1.0f;
};

// (x, y) / |(x, y)|; (0, 0) when x² + y² is exactly 0.
Vector2f NormalizeVector2Safe(const Vector2f& v);
// The x, y of cross(q, d), normalised in two dimensions and scaled by halfWidth: perpendicular,
// on screen, to the direction d seen at the view-space point q.
Vector2f CalculateScreenSideVector(const Vector3f& q, const Vector3f& d, float halfWidth);
// Writes 2 × count vertices to parameters.outVertices and grows parameters.outBounds by every
// input point. count must be at least 2. bgraColors swaps red and blue (Direct3D 9).
void BuildCameraFacingStrip(const LineParameters& parameters, const Vector3f* points, int count, bool bgraColors);
