#pragma once

// Copies pixels of the Direct3D 9 device's current render target into memory, into an image or
// into a render texture. A multisampled target is resolved into a plain one first; every surface
// obtained on the way is released on every path.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ImageReference;
class TexturesD3D9;

// RGBA bytes, the rectangle's bottom row first; `bottom` counts from the lower edge.
bool CaptureScreenshotD3D9(int left, int bottom, int width, int height, uint8_t* rgba);
// Into an ARGB32 or RGB24 image (other image formats are left as they are); outside the target:
// "Trying to read pixel out of bounds".
bool ReadbackImageD3D9(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY);
// Stretches the rectangle of the current target onto level 0 of the render texture's texture.
void GrabIntoRenderTextureD3D9(const TexturesD3D9& textures, RenderSurfaceHandle color, int x, int y, int width,
                               int height);
