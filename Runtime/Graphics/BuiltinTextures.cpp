/*
 * Generates small textures in code and hands them to the device as shader defaults.
 * CreateBuiltinTextures runs once: each texture goes through MakeTexture, which creates the
 * object, fills it with a per-texel function and updates it. BindToSlot then puts some of them
 * into the built-in shader parameters, while others become the default of a texture dimension. The
 * white, halo and attenuation textures are remembered by instance ID, which the getters resolve.
 * The falloff formulas are separate functions that work on plain numbers and need no device.
 */
#include "Runtime/Graphics/BuiltinTextures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
bool s_Created = false;
// Instance IDs, not pointers, with 0 for a texture that was not made. The getters look the object
// up on each call.
int32_t s_WhiteTexture = 0;
int32_t s_HaloTexture = 0;
int32_t s_AttenuationTexture = 0;

// Light falloff by normalised distance: 1 / (1 + 25 t), faded to 0 over the last 36% of the range.
float LightAttenuation(float t)
{
    if (t > 1.0f)
        return 0.0f;
    float attenuation = 1.0f / (1.0f + 25.0f * t);
    // The fade factor is 1 at 0.64, so the curve has no step there, and it reaches 0 at 1. At 0.82
    // the factor is 0.5, which turns 1 / 21.5 = 0.0465 into 0.0233.
    if (t >= 0.64f)
        attenuation *= 1.0f - (t - 0.64f) / 0.36f;
    return attenuation;
}

const int kHiddenRunTimeObject = 13;

// A run-time texture of class T without mip maps, filled texel by texel: image by image (the
// slices of a volume, the faces of a cube map), rows bottom-up, texels left to right.
template<class T, class Fill>
T* MakeTexture(int width, int height, int imageCount, int format, Fill fill)
{
    T* texture = static_cast<T*>(CreateObjectOfClass(T::kClassID));
    if (texture == nullptr)
        return nullptr;
    texture->ResetToDefaults();
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    texture->SetHideFlags(kHiddenRunTimeObject);
    // On failure the half-made object is deleted here, so callers get either a filled texture or
    // null and have nothing to clean up.
    if (!texture->InitTexture(width, height, format, 0, imageCount))
    {
        DeleteObject(texture);
        return nullptr;
    }
    texture->GetSettings().m_Aniso = 0;
    const int bytesPerTexel = GetBytesPerPixel(format);
    // The fill function is not told which image it is in, so the slices of a volume or the faces
    // of a cube map come out alike.
    for (int image = 0; image < texture->GetImageCount(); ++image)
    {
        uint8_t* texels = texture->GetRawImageData(image);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
                fill(x, y, texels + (static_cast<size_t>(y) * width + x) * bytesPerTexel);
        }
    }
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

template<class Fill>
Texture2D* MakeTexture(int width, int height, int format, Fill fill)
{
    return MakeTexture<Texture2D>(width, height, 1, format, fill);
}

template<class T>
T* MakeColorTexture(int width, int height, int imageCount, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return MakeTexture<T>(width, height, imageCount, kTexFormatRGBA32, [=](int, int, uint8_t* texel) {
        texel[0] = r;
        texel[1] = g;
        texel[2] = b;
        texel[3] = a;
    });
}

Texture2D* MakeColorTexture(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return MakeColorTexture<Texture2D>(width, height, 1, r, g, b, a);
}

// Lookup textures must not wrap: with filtering, a repeating ramp would blend its last column into
// its first at the ends. The new wrap mode is stored first and then applied.
void ClampAndApply(Texture2D* texture)
{
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    texture->ApplySettings();
}

void BindToSlot(Texture2D* texture, int slot)
{
    // A texture that could not be made leaves its slot as it was.
    if (texture == nullptr)
        return;
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    TexEnv* environment = params.GetWritableTexEnvParam(slot);
    if (environment == nullptr)
        return;
    const ShaderTexture record = texture->GetShaderTexture();
    // The texel-size vector is found by adding the slot number, so those vectors must follow the
    // same order as the texture slots, with the white one belonging to slot 0.
    environment->SetTexture(&record, &params.GetWritableVectorParam(kShaderVecWhiteTexelSize + slot));
}

int32_t InstanceIDOf(const Texture2D* texture)
{
    return texture != nullptr ? texture->GetInstanceID() : 0;
}
} // namespace

// Falls off with the squared distance from texel (width / 2, height / 2). In a 64x64 halo, texel
// (32, 32) gives 255, texel (48, 32) gives 0.75 * 255 rounded to 191, and texel (0, 32) gives 0.
// Both sides must be at least 2, or the half size used as divisor is 0.
int ComputeHaloFalloffTexel(int x, int y, int width, int height)
{
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    const float dx = static_cast<float>(x - halfWidth) / static_cast<float>(halfWidth);
    const float dy = static_cast<float>(y - halfHeight) / static_cast<float>(halfHeight);
    // Corners lie more than one radius away; without the limit their value would turn negative.
    const float distance = std::min(dx * dx + dy * dy, 1.0f);
    return static_cast<int>((1.0f - distance) * 255.0f + 0.5f);
}

// Adding 0.5 rounds to the nearest step. Texel 512 of 1024 lies at 0.5 and gives 4854 in 16 bits
// or 19 in 8 bits. The last texel, 1023, still gives 7 in 16 bits but already 0 in 8 bits.
int ComputeAttenuationTexel(int x, int width, bool sixteenBit)
{
    const float attenuation = LightAttenuation(static_cast<float>(x) / static_cast<float>(width));
    return static_cast<int>(attenuation * (sixteenBit ? 65535.0f : 255.0f) + 0.5f);
}

void CreateBuiltinTextures()
{
    if (s_Created)
        return;
    // Set before anything is made, so a texture that fails is not tried again until
    // ForgetBuiltinTextures clears the flag.
    s_Created = true;

    // With the usual unpacking of c / 255 * 2 - 1 the colour is close to (0, 0, 1), a normal that
    // points straight out of the surface.
    BindToSlot(MakeColorTexture(4, 4, 127, 127, 255, 127), kShaderTexEnvBump);
    Texture2D* white = MakeColorTexture(4, 4, 255, 255, 255, 255);
    BindToSlot(white, kShaderTexEnvWhite);
    s_WhiteTexture = InstanceIDOf(white);
    // One texture serves all four slots. Its alpha is 0 as well, unlike an opaque black.
    Texture2D* black = MakeColorTexture(4, 4, 0, 0, 0, 0);
    for (int slot : {kShaderTexEnvBlack, kShaderTexEnvLightmap, kShaderTexEnvQuarnLightmap,
                     kShaderTexEnvQuarnLightmapInd})
        BindToSlot(black, slot);
    BindToSlot(MakeColorTexture(4, 4, 255, 0, 0, 0), kShaderTexEnvRed);
    Texture2D* gray = MakeColorTexture(4, 4, 127, 127, 127, 127);
    BindToSlot(gray, kShaderTexEnvGray);
    BindToSlot(gray, kShaderTexEnvGrey);

    // Column x holds the value x in all four channels, alpha included, so 256 columns cover the
    // byte range exactly once.
    Texture2D* ramp = MakeTexture(256, 2, kTexFormatRGBA32, [](int x, int, uint8_t* texel) {
        std::fill(texel, texel + 4, static_cast<uint8_t>(x));
    });
    if (ramp != nullptr)
    {
        ClampAndApply(ramp);
        BindToSlot(ramp, kShaderTexEnvGrayscaleRamp);
        BindToSlot(ramp, kShaderTexEnvGreyscaleRamp);
    }

    const int haloSize = 64;
    // The falloff is stored in alpha alone, one byte per texel. The halo is bound to no slot here;
    // users reach it through GetBuiltinHaloTexture.
    Texture2D* halo = MakeTexture(haloSize, haloSize, kTexFormatAlpha8, [](int x, int y, uint8_t* texel) {
        texel[0] = static_cast<uint8_t>(ComputeHaloFalloffTexel(x, y, haloSize, haloSize));
    });
    if (halo != nullptr)
        ClampAndApply(halo);
    s_HaloTexture = InstanceIDOf(halo);

    // Sixteen bits keep the far falloff smooth; where the device has no 16-bit alpha textures the
    // lookup is kept in 8 bits.
    const int attenuationSize = 1024;
    const bool sixteenBit = gGraphicsCaps.supportsTextureFormat[kTexFormatAlphaLum16];
    Texture2D* attenuation =
        MakeTexture(attenuationSize, 1, sixteenBit ? kTexFormatAlphaLum16 : kTexFormatAlpha8,
                    [sixteenBit](int x, int, uint8_t* texel) {
                        const int value = ComputeAttenuationTexel(x, attenuationSize, sixteenBit);
                        if (sixteenBit)
                        {
                            // The device reads 16-bit texels in the machine's own byte order.
                            const uint16_t wide = static_cast<uint16_t>(value);
                            std::memcpy(texel, &wide, sizeof(wide));
                        }
                        else
                        {
                            texel[0] = static_cast<uint8_t>(value);
                        }
                    });
    if (attenuation != nullptr)
        ClampAndApply(attenuation);
    // Recorded outside the null check on purpose: a texture that was not made stores 0 and
    // replaces any earlier ID.
    s_AttenuationTexture = InstanceIDOf(attenuation);

    // Mid grey, used both for 2D and for properties that accept any dimension. If it cannot be
    // made, both defaults keep their previous values.
    Texture2D* default2D = MakeColorTexture(16, 16, 128, 128, 128, 128);
    if (default2D != nullptr)
    {
        SetDefaultTextureID(kTexDim2D, default2D->GetTextureID());
        SetDefaultTextureID(kTexDimAny, default2D->GetTextureID());
    }

    // Without device support the defaults of these dimensions stay 0: nothing can be bound there.
    if (gGraphicsCaps.has3DTextures)
    {
        if (Texture3D* volume = MakeColorTexture<Texture3D>(1, 1, 1, 128, 128, 128, 128))
            SetDefaultTextureID(kTexDim3D, volume->GetTextureID());
    }
    if (gGraphicsCaps.hasCubeMaps)
    {
        // The six images are the cube's faces, each a single grey texel.
        if (Cubemap* cube = MakeColorTexture<Cubemap>(1, 1, 6, 128, 128, 128, 128))
        {
            ClampAndApply(cube);
            SetDefaultTextureID(kTexDimCube, cube->GetTextureID());
        }
    }
}

// Clears only the records. No object is destroyed, and the device slots and default texture IDs
// are left as they are.
void ForgetBuiltinTextures()
{
    s_Created = false;
    s_WhiteTexture = 0;
    s_HaloTexture = 0;
    s_AttenuationTexture = 0;
}

Texture2D* GetBuiltinWhiteTexture()
{
    return PPtr<Texture2D>(s_WhiteTexture).ResolveChecked();
}

Texture2D* GetBuiltinHaloTexture()
{
    return PPtr<Texture2D>(s_HaloTexture).ResolveChecked();
}

Texture2D* GetBuiltinAttenuationTexture()
{
    return PPtr<Texture2D>(s_AttenuationTexture).ResolveChecked();
}
