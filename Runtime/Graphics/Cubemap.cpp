/*
 * Checks that a cube map has six square power-of-two faces, both when it is created and when its
 * stored shape is validated, and hands them to the device as one texture. Creating the storage is
 * left to Texture2D. The upload checks the faces again itself, then forces the wrap mode and marks
 * the texture uploaded.
 */
#include "Runtime/Graphics/Cubemap.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const int kCubeFaceCount = 6;
// Has to stay equal to kTexWrapClamp, as it is stored in m_WrapMode.
const int32_t kWrapModeClamp = 1;
} // namespace

QUARN_IMPLEMENT_OBJECT_CLASS(Cubemap)

Cubemap::Cubemap(ObjectAllocator& allocator, ObjectCreationMode mode) : Texture2D(allocator, mode)
{
}

bool Cubemap::InitTexture(int width, int height, int format, int flags, int /*imageCount*/)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height))
    {
        ErrorStringObject("Texture has non-power of two size", GetInstanceID());
        return false;
    }
    if (width != height)
    {
        ErrorStringObject("Cubemap faces must be square", GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, width, format, flags, kCubeFaceCount);
}

void Cubemap::UploadTexture(bool full)
{
    if (!gGraphicsCaps.hasCubeMaps)
        return;
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr)
        return;
    // The device reads six faces of the face size each: fewer stored images (a stored file that
    // says so) would be read past their end, and a non-square face has no cube-map level.
    if (GetGLWidth() != GetGLHeight() || GetImageCount() != kCubeFaceCount || !HasImageData())
    {
        ErrorStringObject("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", GetInstanceID());
        return;
    }
    device->UploadTextureCube(GetScaledTextureID(), GetRawImageData(0), GetCompleteImageSize(), GetGLWidth(),
                              static_cast<TextureFormat>(GetTextureFormat()), CountGLMipmaps(), full ? 1u : 0u);
    // Replaces the object's own setting, so a repeat mode does not survive an upload. The settings
    // follow the upload because GLTextureSettings::Apply skips a texture the device does not know.
    m_TextureSettings.m_WrapMode = kWrapModeClamp;
    ApplySettings();
    SetUploaded(true);
}

bool Cubemap::ValidateStoredShape() const
{
    // Testing the width is enough, as the height must equal it: six 64x64 images pass, five images
    // or 64x32 faces do not.
    if (IsPowerOfTwoSide(GetDataWidth()) && GetDataWidth() == GetDataHeight() && GetImageCount() == kCubeFaceCount)
        return true;
    ErrorStringObject(FormatString("Cubemap '%s' needs six square faces whose side is a power of two, not %d of "
                                   "%dx%d",
                                   GetName(), GetImageCount(), GetDataWidth(), GetDataHeight()),
                      GetInstanceID());
    return false;
}
