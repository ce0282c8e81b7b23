#pragma once

// Small computations that several devices and their contexts share.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Matrix4x4f;

// bits ≤ 0 → kDepthFormatNone, ≤ 16 → kDepthFormat16, otherwise kDepthFormat24.
DepthBufferFormat DepthBitsToDepthFormat(int bits);

// The samples a multisampled back buffer may use within the caps' video memory, from the
// requested count: halved until the buffer fits the budget; 0 (none) when it ends at 1 or the
// caps have no multisampling.
int LimitAntialiasingToVideoMemory(int width, int height, int colorBytesPerPixel, int frontBytesPerPixel,
                                   int depthBytesPerPixel, int requestedSamples);

// The projection as a Direct3D device sends it: unchanged with OpenGL conventions; otherwise the
// y row negated when invertY is set, and clip depth mapped from -w..w to 0..w.
void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesOpenGLConventions, bool invertY);
