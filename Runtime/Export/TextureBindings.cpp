// The Texture, Texture2D and Cubemap members: sampling settings, pixel access, read-back and PNG
// encoding. Pixel members first ask whether the texture kept its pixels for scripts (readable);
// the pixel code then checks rectangles, levels and formats itself. Every size a script hands over
// is checked here before an array is made or read for it: a width x height that does not fit 32
// bits gives null, and a colour array shorter than the rectangle is refused by the pixel code with
// the array's real length.

#include <cstdint>
#include <limits>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Export/RenderingBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/ImageLoading.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"

namespace
{
const char kNotReadableFormat[] = "Texture '%s' is not readable, the texture memory can not be accessed from scripts. "
                                  "You can make the texture readable in the Texture Import Settings.";
const char kCreateFailed[] = "Failed to create texture because of invalid parameters.";

Texture& UnwrapTexture(MonoObject* self)
{
    return *static_cast<Texture*>(UnwrapSelf(self));
}

// The receiver, raising the not-readable exception when its pixels are not kept for scripts.
Texture2D& UnwrapReadableTexture2D(MonoObject* self)
{
    Texture2D& texture = *static_cast<Texture2D*>(UnwrapSelf(self));
    if (!texture.IsReadable())
        RaiseQuarnException(kNotReadableFormat, texture.GetName());
    return texture;
}

Texture2D& UnwrapTexture2D(MonoObject* self)
{
    return *static_cast<Texture2D*>(UnwrapSelf(self));
}

// Makes the texture of the class, initialises it and links it to the script's new object; on
// failure the texture is gone again before the exception is raised.
void CreateScriptTexture(MonoObject* mono, int32_t classID, int width, int height, int format, bool mipmap,
                         int imageCount)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(classID));
    if (texture == nullptr)
        RaiseQuarnException("%s", kCreateFailed);
    texture->ResetToDefaults();
    if (!texture->InitTexture(width, height, format, mipmap ? kTexture2DInitMipMap : 0, imageCount))
    {
        DeleteObject(texture);
        RaiseQuarnException("%s", kCreateFailed);
    }
    LinkManagedWrapper(mono, texture);
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
}

// Read-back coordinates, truncated as scripts expect, but held to a range in which the clipping
// sums of the read-back cannot overflow (no texture or target is near that large); values that
// are not numbers count as 0.
int ToReadBackCoordinate(float value)
{
    const float limit = 1 << 28;
    if (!(value == value))
        return 0;
    return static_cast<int>(value < -limit ? -limit : (value > limit ? limit : value));
}

// width x height colours of a level's rectangle, or null when the count does not fit 32 bits.
MonoArray* ReadPixelsIntoArray(const Texture2D& texture, int x, int y, int width, int height, int mipLevel,
                               int image)
{
    if (width != 0 && static_cast<int64_t>(width) * height > std::numeric_limits<int32_t>::max())
        return nullptr;
    // A rectangle larger than the whole texture cannot lie inside it: the pixel code refuses it
    // (with its words) before it writes anything, so no array of that size is made for it.
    const int64_t count = static_cast<int64_t>(width) * height;
    const int64_t largest = static_cast<int64_t>(texture.GetDataWidth()) * texture.GetDataHeight();
    if (width <= 0 || height <= 0 || count > largest)
    {
        ColorRGBAf unused;
        texture.GetPixels(x, y, width, height, mipLevel, image, &unused);
        return CreateRecordArray(nullptr, 0, GetColorClass());
    }
    std::vector<ColorRGBAf> pixels(static_cast<size_t>(count));
    texture.GetPixels(x, y, width, height, mipLevel, image, pixels.data());
    return CreateRecordArray(pixels.data(), pixels.size(), GetColorClass());
}

void WritePixelsFromArray(Texture2D& texture, int x, int y, int width, int height, MonoArray* colors, int mipLevel,
                          int image)
{
    int count = 0;
    const ColorRGBAf* data = static_cast<const ColorRGBAf*>(GetRecordArray(colors, sizeof(ColorRGBAf), count));
    texture.SetPixels(x, y, width, height, count, data, mipLevel, image);
}
} // namespace

// ---- Texture ----

int32_t Texture_Internal_GetWidth(MonoObject* mono)
{
    return UnwrapTexture(mono).GetDataWidth();
}

int32_t Texture_Internal_GetHeight(MonoObject* mono)
{
    return UnwrapTexture(mono).GetDataHeight();
}

Vector2f Texture_Internal_GetTexelSize(MonoObject* tex)
{
    const Texture& texture = UnwrapTexture(tex);
    return Vector2f(texture.GetTexelSizeX(), texture.GetTexelSizeY());
}

int32_t Texture_GetNativeTextureID(MonoObject* self)
{
    return static_cast<int32_t>(UnwrapTexture(self).GetTextureID());
}

// ---- Texture2D ----

void Texture2D_Internal_Create(MonoObject* mono, int32_t width, int32_t height, int32_t format, ScriptingBool mipmap)
{
    CreateScriptTexture(mono, ClassID::Texture2D, width, height, format, mipmap != 0, 1);
}

void Texture2D_INTERNAL_CALL_SetPixel(MonoObject* self, int32_t x, int32_t y, ColorRGBAf* color)
{
    UnwrapReadableTexture2D(self).SetPixel(0, x, y, *color);
}

ColorRGBAf Texture2D_GetPixel(MonoObject* self, int32_t x, int32_t y)
{
    return UnwrapReadableTexture2D(self).GetPixel(0, x, y);
}

ColorRGBAf Texture2D_GetPixelBilinear(MonoObject* self, float u, float v)
{
    return UnwrapReadableTexture2D(self).GetPixelBilinear(0, u, v);
}

void Texture2D_SetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                         MonoArray* colors, int32_t miplevel)
{
    WritePixelsFromArray(UnwrapReadableTexture2D(self), x, y, blockWidth, blockHeight, colors, miplevel, 0);
}

ScriptingBool Texture2D_LoadImage(MonoObject* self, MonoArray* data)
{
    Texture2D& texture = UnwrapTexture2D(self);
    int count = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(GetRecordArray(data, 1, count));
    const int compression =
        IsDXTFormat(texture.GetTextureFormat()) ? kImageLoadCompressDithered : kImageLoadNoCompression;
    return ToScriptingBool(LoadImageIntoTexture(texture, bytes, static_cast<size_t>(count), compression));
}

MonoArray* Texture2D_GetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                               int32_t miplevel)
{
    return ReadPixelsIntoArray(UnwrapReadableTexture2D(self), x, y, blockWidth, blockHeight, miplevel, 0);
}

void Texture2D_Apply(MonoObject* self, ScriptingBool updateMipmaps, ScriptingBool makeNoLongerReadable)
{
    Texture2D& texture = UnwrapReadableTexture2D(self);
    if (makeNoLongerReadable != 0)
    {
        texture.SetIsReadable(false);
        texture.SetReloadBlocked(true);
    }
    if (updateMipmaps != 0 && !IsCompressedTextureFormat(texture.GetTextureFormat()))
        texture.UpdateImageData();
    else
    {
        if (updateMipmaps != 0)
            LogRenderingBindingError("Rebuilding mipmaps of compressed textures is not supported",
                                     texture.GetInstanceID());
        texture.UpdateImageDataDontTouchMipmap();
    }
}

ScriptingBool Texture2D_Internal_ResizeWH(MonoObject* self, int32_t width, int32_t height)
{
    Texture2D& texture = UnwrapReadableTexture2D(self);
    return ToScriptingBool(texture.Resize(width, height, texture.GetTextureFormat(), texture.HasMipMap()));
}

MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  ScriptingBool makeNoLongerReadable)
{
    Texture2D& atlas = UnwrapTexture2D(self);
    int count = 0;
    MonoObject* const* wrappers = static_cast<MonoObject* const*>(GetRecordArray(textures, sizeof(MonoObject*), count));
    std::vector<Texture2D*> sources(static_cast<size_t>(count), nullptr);
    for (int i = 0; i < count; ++i)
    {
        Texture2D* source = static_cast<Texture2D*>(ResolveOptionalArgument(wrappers[i], ClassID::Texture2D));
        if (source != nullptr && !source->IsReadable())
        {
            LogRenderingBindingError("Texture atlas needs textures to have Readable flag set!",
                                     source->GetInstanceID());
            source = nullptr;
        }
        sources[static_cast<size_t>(i)] = source;
    }
    const int deviceMaximum = gGraphicsCaps.maxTextureSize;
    const int maximum = maximumAtlasSize < deviceMaximum ? maximumAtlasSize : deviceMaximum;
    std::vector<Rectf> rectangles(static_cast<size_t>(count));
    if (!PackTexturesIntoAtlas(atlas, maximum, count, sources.data(), rectangles.data(), padding, true,
                               makeNoLongerReadable != 0))
        return nullptr;
    return CreateRecordArray(rectangles.data(), rectangles.size(), GetRectClass());
}

void Texture2D_INTERNAL_CALL_ReadPixels(MonoObject* self, Rectf* source, int32_t destX, int32_t destY,
                                        ScriptingBool recalculateMipMaps)
{
    Texture2D& texture = UnwrapReadableTexture2D(self);
    GfxDevice* device = GetGfxDevicePointer();
    const bool flip = device != nullptr && device->GetInvertProjectionMatrix();
    texture.ReadPixels(0, ToReadBackCoordinate(source->x), ToReadBackCoordinate(source->y),
                       ToReadBackCoordinate(source->width), ToReadBackCoordinate(source->height),
                       ToReadBackCoordinate(static_cast<float>(destX)), ToReadBackCoordinate(static_cast<float>(destY)),
                       flip, recalculateMipMaps != 0);
}

MonoArray* Texture2D_EncodeToPNG(MonoObject* self)
{
    const Texture2D& texture = UnwrapReadableTexture2D(self);
    std::vector<uint8_t> png;
    if (!texture.EncodeToPNG(png))
        return nullptr;
    return CreateRecordArray(png.data(), png.size(), GetByteClass());
}

// ---- Cubemap ----

namespace
{
int FaceSize(const Texture2D& cubemap, int mipLevel)
{
    // Shifts of 32 or more (and negative ones) are undefined; such levels are past every chain.
    if (mipLevel < 0 || mipLevel >= 31)
        return 1;
    const int size = cubemap.GetDataWidth() >> mipLevel;
    return size > 1 ? size : 1;
}
} // namespace

MonoArray* Cubemap_GetPixels(MonoObject* self, int32_t face, int32_t miplevel)
{
    const Texture2D& cubemap = UnwrapTexture2D(self);
    const int size = FaceSize(cubemap, miplevel);
    return ReadPixelsIntoArray(cubemap, 0, 0, size, size, miplevel, face);
}

void Cubemap_SetPixels(MonoObject* self, MonoArray* colors, int32_t face, int32_t miplevel)
{
    Texture2D& cubemap = UnwrapTexture2D(self);
    const int size = FaceSize(cubemap, miplevel);
    WritePixelsFromArray(cubemap, 0, 0, size, size, colors, miplevel, face);
}

void Cubemap_Apply(MonoObject* self, ScriptingBool updateMipmaps)
{
    Texture2D& cubemap = UnwrapTexture2D(self);
    if (updateMipmaps != 0)
        cubemap.UpdateImageData();
    else
        cubemap.UpdateImageDataDontTouchMipmap();
}

void Cubemap_Internal_Create(MonoObject* mono, int32_t size, int32_t format, ScriptingBool mipmap)
{
    CreateScriptTexture(mono, ClassID::Cubemap, size, size, format, mipmap != 0, 6);
}
