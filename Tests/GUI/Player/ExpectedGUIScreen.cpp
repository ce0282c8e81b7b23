/*
 * Paints a reference screen in software, pixel by pixel. DrawSliced maps each pixel centre through
 * a three-by-three grid to a texture coordinate, samples the picture there and tints it;
 * DrawCoverage scales a colour's alpha instead. Both end in Blend, which mixes into the one pixel
 * buffer, so callers must draw from back to front. Ignore only sets flags in a separate mask and
 * leaves the painted colours alone.
 */
#include "Tests/GUI/Player/ExpectedGUIScreen.h"

#include <algorithm>
#include <cmath>

namespace
{
// As the GUI rounds a rect's edges to whole pixels: halves up.
float RoundEdge(float value)
{
    // Halves go up below zero too: -0.5 gives 0, where std::round would give -1.
    return std::floor(value + 0.5f);
}

bool InsideClip(const GUIScreenRect& clip, int x, int y)
{
    const float cx = x + 0.5f, cy = y + 0.5f;
    // Half open, so two clips that share an edge never both claim a pixel.
    return cx >= clip.x && cx < clip.x + clip.width && cy >= clip.y && cy < clip.y + clip.height;
}

// The texture coordinate at `at` of a grid axis: edges[0..3] with coords[0..3] at them; false
// outside the grid.
bool GridCoordinate(const float edges[4], const float coords[4], float at, float& coordinate)
{
    for (int cell = 0; cell < 3; ++cell)
    {
        const float from = edges[cell], to = edges[cell + 1];
        // A zero border makes an empty cell, skipped here before it can divide by zero. Where
        // borders overlap in a small rect, the first matching cell wins.
        if (to > from && at >= from && at < to)
        {
            // With edges 501, 505 and coords 0, 0.25, a centre at 503.5 gives 2.5 / 4 * 0.25 =
            // 0.15625, which is 2.5 texels into a picture 16 wide.
            coordinate = coords[cell] + (at - from) / (to - from) * (coords[cell + 1] - coords[cell]);
            return true;
        }
    }
    return false;
}

const ColorRGBAf& Texel(const GUIScreenPicture& picture, int x, int y)
{
    x = std::min(std::max(x, 0), picture.width - 1);
    y = std::min(std::max(y, 0), picture.height - 1);
    return picture.texels[y * picture.width + x];
}

ColorRGBAf Sample(const GUIScreenPicture& picture, float u, float v)
{
    const float s = u * picture.width, t = v * picture.height;
    if (!picture.bilinear)
        return Texel(picture, static_cast<int>(std::floor(s)), static_cast<int>(std::floor(t)));
    // Texel centres lie at halves, so 2.5 becomes 2.0 and takes texel 2 unmixed.
    const float sx = s - 0.5f, ty = t - 0.5f;
    // A plain cast would turn -0.25 into 0 and leave a negative weight; floor gives -1, which
    // Texel clamps to the edge.
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(ty));
    const float fx = sx - x0, fy = ty - y0;
    ColorRGBAf out(0, 0, 0, 0);
    const ColorRGBAf& a = Texel(picture, x0, y0);
    const ColorRGBAf& b = Texel(picture, x0 + 1, y0);
    const ColorRGBAf& c = Texel(picture, x0, y0 + 1);
    const ColorRGBAf& d = Texel(picture, x0 + 1, y0 + 1);
    auto mix = [&](float ca, float cb, float cc, float cd) {
        return (ca * (1 - fx) + cb * fx) * (1 - fy) + (cc * (1 - fx) + cd * fx) * fy;
    };
    return ColorRGBAf(mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a));
}
} // namespace

ExpectedGUIScreen::ExpectedGUIScreen(int width, int height)
    : m_Width(width), m_Height(height), m_Pixels(width * height, ColorRGBAf(0, 0, 0, 1)), m_Ignored(width * height, false)
{
}

void ExpectedGUIScreen::Blend(int x, int y, const ColorRGBAf& color)
{
    // Lets the draw methods run past the screen's edges without checks of their own.
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    ColorRGBAf& p = m_Pixels[y * m_Width + x];
    const float a = std::min(std::max(color.a, 0.0f), 1.0f);
    p.r = color.r * a + p.r * (1 - a);
    p.g = color.g * a + p.g * (1 - a);
    p.b = color.b * a + p.b * (1 - a);
}

void ExpectedGUIScreen::DrawSliced(const GUIScreenRect& rect, const GUIScreenPicture& picture, int left, int right,
                                   int top, int bottom, const ColorRGBAf& tint, const GUIScreenRect& clip)
{
    // Rounds the far edge itself, not the width: 500.5 + 100.5 ends at 601, leaving 100 pixels
    // from 501. Borders are then measured from the rounded edges.
    const float x0 = RoundEdge(rect.x), x3 = RoundEdge(rect.x + rect.width);
    const float y0 = RoundEdge(rect.y), y3 = RoundEdge(rect.y + rect.height);
    const float tw = static_cast<float>(picture.width), th = static_cast<float>(picture.height);
    const float columns[4] = {x0, x0 + left, x3 - right, x3};
    const float us[4] = {0, left / tw, 1 - right / tw, 1};
    // From the top down: v falls from 1 (the picture's last stored row) to 0.
    const float rows[4] = {y0, y0 + top, y3 - bottom, y3};
    const float vs[4] = {1, 1 - top / th, bottom / th, 0};
    for (int y = static_cast<int>(y0); y < static_cast<int>(y3); ++y)
        for (int x = static_cast<int>(x0); x < static_cast<int>(x3); ++x)
        {
            float u = 0, v = 0;
            // The coordinates come from the whole rect, so a clip cuts the picture and does not
            // squeeze it.
            if (!InsideClip(clip, x, y) || !GridCoordinate(columns, us, x + 0.5f, u) ||
                !GridCoordinate(rows, vs, y + 0.5f, v))
                continue;
            const ColorRGBAf c = Sample(picture, u, v);
            Blend(x, y, ColorRGBAf(c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a));
        }
}

void ExpectedGUIScreen::DrawCoverage(int x, int y, int width, int height, const std::vector<float>& coverage,
                                     const ColorRGBAf& color, const GUIScreenRect& clip)
{
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            if (!InsideClip(clip, x + column, y + row))
                continue;
            // `coverage` must hold width * height values, row after row.
            Blend(x + column, y + row, ColorRGBAf(color.r, color.g, color.b, color.a * coverage[row * width + column]));
        }
}

void ExpectedGUIScreen::Ignore(const GUIScreenRect& rect)
{
    // Edges are truncated here, not rounded, and limited to the screen so the mask is never
    // indexed outside it.
    for (int y = std::max(0, static_cast<int>(rect.y)); y < std::min(m_Height, static_cast<int>(rect.y + rect.height)); ++y)
        for (int x = std::max(0, static_cast<int>(rect.x)); x < std::min(m_Width, static_cast<int>(rect.x + rect.width));
             ++x)
            m_Ignored[y * m_Width + x] = true;
}
