#include "Runtime/Graphics/Texture3D.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// A stored volume may have a zero side or no slices: then no level of it is a device volume.
bool HasTexels(const Texture3D& volume)
{
    return volume.HasImageData() && volume.GetGLWidth() > 0 && volume.GetGLHeight() > 0 && volume.GetDepth() > 0;
}
} // namespace

QUARN_IMPLEMENT_OBJECT_CLASS(Texture3D)

Texture3D::Texture3D(ObjectAllocator& allocator, ObjectCreationMode mode) : Texture2D(allocator, mode)
{
}

bool Texture3D::InitTexture(int width, int height, int format, int flags, int imageCount)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height) || !IsPowerOfTwoSide(imageCount))
    {
        ErrorStringObject("Texture has non-power of two size", GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, height, format, flags, imageCount);
}

std::vector<uint8_t> Texture3D::PackVolumeLevels() const
{
    std::vector<uint8_t> packed;
    if (!HasTexels(*this))
        return packed;
    const int width = GetGLWidth();
    const int height = GetGLHeight();
    const int depth = GetImageCount();
    const int format = GetTextureFormat();
    const int volumeLevels = CalculateMipMapCount3D(width, height, depth);
    // A deep volume has more levels than a slice's own chain; past its end the slice's last level
    // (1 x 1) is exactly the size the volume level needs.
    const int sliceLevels = CountGLMipmaps();
    Texture3D& self = const_cast<Texture3D&>(*this);
    for (int level = 0; level < volumeLevels; ++level)
    {
        const int sliceLevel = std::min(level, sliceLevels - 1);
        const int levelWidth = std::max(width >> level, 1);
        const int levelHeight = std::max(height >> level, 1);
        const int levelDepth = std::max(depth >> level, 1);
        const size_t levelBytes = static_cast<size_t>(CalculateImageSize(levelWidth, levelHeight, format));
        const size_t offset = static_cast<size_t>(CalculateImageMipMapSize(width, height, format, sliceLevel));
        for (int z = 0; z < levelDepth; ++z)
        {
            // Depth is point-sampled: slice z of level l stands for slices z * 2^l onwards.
            const uint8_t* source = self.GetRawImageData(std::min(z << level, depth - 1)) + offset;
            packed.insert(packed.end(), source, source + levelBytes);
        }
    }
    return packed;
}

void Texture3D::UploadTexture(bool full)
{
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr || !HasTexels(*this))
        return;
    const int levels = HasMipMap() ? CalculateMipMapCount3D(GetGLWidth(), GetGLHeight(), GetImageCount()) : 1;
    // Without mip maps the slices are already stored one after another.
    std::vector<uint8_t> packed;
    const uint8_t* data = GetRawImageData(0);
    if (HasMipMap())
    {
        packed = PackVolumeLevels();
        data = packed.data();
    }
    device->UploadTexture3D(GetScaledTextureID(), data, GetGLWidth(), GetGLHeight(), GetImageCount(),
                            static_cast<TextureFormat>(GetTextureFormat()), levels, full ? 1u : 0u);
    ApplySettings();
    SetUploaded(true);
}

bool Texture3D::ValidateStoredShape() const
{
    const int width = GetDataWidth();
    const int height = GetDataHeight();
    const int depth = GetDepth();
    // The device texture takes the stored size as its own: any other side would be read past the
    // stored slices at its power-of-two size.
    if (width == 0 || height == 0 || depth == 0 ||
        (IsPowerOfTwoSide(width) && IsPowerOfTwoSide(height) && IsPowerOfTwoSide(depth)))
        return true;
    ErrorStringObject(FormatString("Texture3D '%s' has a size that is not a power of two: %dx%dx%d", GetName(), width,
                                   height, depth),
                      GetInstanceID());
    return false;
}
