/*
 * Picks a depth format, lowers a multisample count until the back buffer fits in video memory, and
 * adapts a projection matrix to Direct3D clip space. The functions are independent of each other,
 * and the sample limit takes its memory size from the global graphics caps.
 */
#include "Runtime/GfxDevice/GfxDeviceUtility.h"

#include <algorithm>
#include <cstdint>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Matrix4x4.h"

DepthBufferFormat DepthBitsToDepthFormat(int bits)
{
    if (bits <= 0)
        return kDepthFormatNone;
    if (bits <= 16)
        return kDepthFormat16;
    return kDepthFormat24;
}

int LimitAntialiasingToVideoMemory(int width, int height, int colorBytesPerPixel, int frontBytesPerPixel,
                                   int depthBytesPerPixel, int requestedSamples)
{
    if (!gGraphicsCaps.hasMultiSample)
        return 0;
    const int64_t videoMemoryKB = static_cast<int64_t>(gGraphicsCaps.videoMemoryMB * 1024.0f);
    // Below 80 MB the fixed 16384 KB reserve is the tighter bound, above it the 80 percent share:
    // 64 MB leaves 49152 KB, 128 MB leaves 104857 KB.
    const int64_t budgetKB =
        std::min<int64_t>(videoMemoryKB - 16384, static_cast<int64_t>(static_cast<double>(videoMemoryKB) * 0.8));

    // 64-bit arithmetic: a large back buffer at 16 samples overflows 32 bits.
    int samples = requestedSamples;
    for (;;)
    {
        // Colour and depth are counted once per sample, the front buffer once.
        const int64_t bytesPerPixel =
            static_cast<int64_t>(std::max(samples, 1)) * (colorBytesPerPixel + depthBytesPerPixel) + frontBytesPerPixel;
        const int64_t neededKB = static_cast<int64_t>(width) * height * bytesPerPixel / 1024;
        if (neededKB < budgetKB)
            break;
        samples /= 2;
        if (samples <= 1)
            break;
    }
    return samples == 1 ? 0 : samples;
}

void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesOpenGLConventions, bool invertY)
{
    if (usesOpenGLConventions)
        return;
    if (invertY)
    {
        for (int column = 0; column < 4; ++column)
            matrix.Get(1, column) = -matrix.Get(1, column);
    }
    // Row 3 yields clip w, so averaging it with row 2 takes z = -w to 0 and z = w to w.
    for (int column = 0; column < 4; ++column)
        matrix.Get(2, column) = matrix.Get(2, column) * 0.5f + matrix.Get(3, column) * 0.5f;
}
