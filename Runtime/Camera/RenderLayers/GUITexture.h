#pragma once

// Drawing a texture into a screen rectangle (Graphics.DrawTexture, and every picture the
// immediate-mode GUI draws): the rectangle is in the current pixel space with y growing downward,
// the source rectangle in texture coordinates (growing upward, so the rectangle's bottom shows the
// source's bottom). Borders in pixels keep their size on screen and in the texture: with any
// border the picture is drawn as nine slices, else as one quad. The vertex colour multiplies the
// texture through the material's passes; without a material the shared GUI texture material
// ("Internal-GUITexture.shader" of the built-in resources) draws it.
//
// Uses the device's current matrices and target; main thread only.

#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

class Material;
class Texture;

// A null texture logs "DrawGUITexture: texture is null" and draws nothing; so does a device that
// grants no dynamic-buffer chunk (without a message).
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, const ColorRGBA32& color,
                    Material* material = nullptr);
// The whole texture.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, const ColorRGBA32& color, Material* material = nullptr);
// The whole texture without borders.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const ColorRGBA32& color, Material* material = nullptr);

// Rounds a screen coordinate to the pixel edge it snaps to: floor(v + 0.5).
float RoundGUICoordinate(float value);
