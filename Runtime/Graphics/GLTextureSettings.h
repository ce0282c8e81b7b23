#pragma once

// How a texture is sampled: filter, anisotropy, mip bias and wrap mode, stored with each texture
// asset, and the two process-wide anisotropy limits that the quality setting chooses.
//
// Main thread only; the limits are not locked.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

enum TextureFilterMode
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

struct GLTextureSettings
{
    QUARN_DECLARE_SERIALIZE(GLTextureSettings)

    int32_t m_FilterMode;
    int32_t m_Aniso; // requested anisotropy; 0 turns it off
    float m_MipBias;
    int32_t m_WrapMode;

    GLTextureSettings() { Reset(); }

    // Bilinear, anisotropy 1, no bias, repeat.
    void Reset();
    // Settings read from a file: the filter mode into 0..2, the wrap mode into 0..1.
    void CheckConsistency();
    // Sends the sampling state of a device texture; nothing when the device does not know it. The
    // anisotropy is 1 when it is off or the filter is point, else the request within the user
    // limits, and never outside 1 .. the device's maximum whatever the limits say. The mip bias
    // travels with the texture environments instead.
    void Apply(TextureID textureID, int dimension, bool hasMipMap) const;
};

// The limits a requested anisotropy is clamped into. Values below 1 or above 16 are reported
// ("gUserMinAniso < 1", "gUserMaxAniso > 16") and kept.
void SetAnisoLimits(int minimum, int maximum);
void GetAnisoLimits(int& outMinimum, int& outMaximum);
