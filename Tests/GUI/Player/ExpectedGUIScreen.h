#pragma once

// The picture a test expects of a GUI screen, painted as the GUI's shaders draw: pictures through
// the nine-cell grid of a bordered draw (columns at the rounded rect's edges and the borders in
// from them, texture coordinates at the same fractions of the picture), sampled at each pixel's
// centre, nearest or bilinear, clamped at the picture's edges; glyphs as coverage of a text colour;
// all blended by their alpha over what is there. Coordinates are GUI pixels, (0, 0) the screen's
// top left; pictures keep their first stored row at the bottom, as textures do.

#include <string>
#include <vector>

#include "Runtime/Math/Color.h"

struct GUIScreenRect
{
    float x, y, width, height;
};

// A picture as a texture holds it: rows from the bottom.
struct GUIScreenPicture
{
    int width = 0;
    int height = 0;
    std::vector<ColorRGBAf> texels;
    bool bilinear = false;
};

class ExpectedGUIScreen
{
public:
    ExpectedGUIScreen(int width, int height);

    // The picture through the grid of `rect` with the borders, times `tint`, cut to `clip`.
    void DrawSliced(const GUIScreenRect& rect, const GUIScreenPicture& picture, int left, int right, int top, int bottom,
                    const ColorRGBAf& tint, const GUIScreenRect& clip);
    // Coverage 0..1 of `color`, `coverage` rows from the top, its top left at (x, y), cut to `clip`.
    void DrawCoverage(int x, int y, int width, int height, const std::vector<float>& coverage, const ColorRGBAf& color,
                      const GUIScreenRect& clip);
    // Leaves the rect out of every comparison (what the test does not compute, as a lit cube).
    void Ignore(const GUIScreenRect& rect);

    const ColorRGBAf& At(int x, int y) const { return m_Pixels[y * m_Width + x]; }
    bool IsIgnored(int x, int y) const { return m_Ignored[y * m_Width + x]; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

private:
    void Blend(int x, int y, const ColorRGBAf& color);

    int m_Width;
    int m_Height;
    std::vector<ColorRGBAf> m_Pixels;
    std::vector<bool> m_Ignored;
};
