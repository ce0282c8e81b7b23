/*
 * Keeps a 2D texture's pixels in one CPU buffer, image after image, each with its mip chain, and
 * sends them to the device. Pixels arrive through InitTexture or Transfer, and edits such as
 * SetPixels stay on the CPU until an upload. A size that is not a power of two gets two device
 * textures, one stretched to the next power of two and one padded at the original scale;
 * GetTextureID prefers the padded one. The uploaded flags decide what is deleted and whether an
 * upload is full. Unreadable textures drop their CPU pixels once uploaded.
 */
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CompressedImageBlocks.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageConversion.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Sides above this are refused; compared unsigned so negative sides fail the same test.
const unsigned kMaximumTextureSide = 10000;

// Maps bytes 0..255 onto 0..1, so 51 becomes 0.2.
ColorRGBAf ToColorf(const ColorRGBA32& c)
{
    const float scale = 1.0f / 255.0f;
    return ColorRGBAf(c.r * scale, c.g * scale, c.b * scale, c.a * scale);
}

// Halves the side once per level, rounding down, and stops at 1: a side of 5 gives 5, 2, 1, 1. The
// floor matters for long, thin textures, whose short side reaches 1 while the long side still
// shrinks.
int LevelSide(int side, int level)
{
    return std::max(side >> level, 1);
}

// Type-tree meta flag of fields the editor shows but does not let anyone edit.
const uint32_t kNotEditableMask = 0x10;

// Shared by ReadPixels and EncodeToPNG, which accept the same two formats.
const char* const kUnsupportedImageFormat = "Unsupported image format - the texture needs to be ARGB32 or RGB24";

// Bytes of one image, with its whole mip chain when mipMap is set. The 64-bit result lets callers
// compare it with the 32-bit limit before narrowing it.
int64_t ImageBytes64(int width, int height, int format, bool mipMap)
{
    return mipMap ? CalculateImageMipMapSize64(width, height, format, CalculateMipMapCount3D(width, height, 1))
                  : CalculateImageSize64(width, height, format);
}

// Whether every buffer of such a texture stays within 32 bits: its image data, and for a size that
// is not a power of two the scaled and padded copies at the power-of-two size that the upload
// fills. Counted in 64 bits, so no count saturates into a size that is then allocated and
// written in full.
bool TextureBytesFit(int width, int height, int format, bool mipMap, int imageCount)
{
    if (imageCount < 0)
        return false;
    auto fits = [imageCount](int64_t imageBytes, int bufferFormat) {
        // imageBytes is 64 bits wide, so the product is formed in 64 bits before the comparison.
        return imageBytes * imageCount + GetTrailingPaddingBytes(bufferFormat) <= INT32_MAX;
    };
    if (!fits(ImageBytes64(width, height, format, mipMap), format))
        return false;
    if (IsPowerOfTwoSide(width) && IsPowerOfTwoSide(height))
        return true;
    // The copies can fail where the pixels themselves fit. Eight RGBA32 images of 5000 x 5000
    // without mips take 800,000,000 bytes, but at 8192 x 8192 they take 2,147,483,648, one more
    // than INT32_MAX, so the size is refused.
    const int glWidth = NextPowerOfTwo(width);
    const int glHeight = NextPowerOfTwo(height);
    // The stretched copy of a compressed texture is built as RGBA32, so it is counted in that
    // format; the padded copy keeps the texture's own format and is counted separately below.
    const int scaledFormat = IsCompressedTextureFormat(format) ? kTexFormatRGBA32 : format;
    return fits(ImageBytes64(glWidth, glHeight, scaledFormat, mipMap), scaledFormat) &&
           fits(ImageBytes64(glWidth, glHeight, format, mipMap), format);
}
} // namespace

QUARN_IMPLEMENT_OBJECT_CLASS(Texture2D)

Texture2D::Texture2D(ObjectAllocator& allocator, ObjectCreationMode mode) : Texture(allocator, mode)
{
    // A second device ID, used for the padded copy of a texture whose size is not a power of two.
    // It is made up front and stays without storage until UploadTexture needs it; without a device
    // it is 0.
    GfxDevice* device = GetGfxDevicePointer();
    m_UnscaledTextureID = device != nullptr ? device->CreateTextureID() : 0;
}

Texture2D::~Texture2D()
{
    DestroyTexture();
}

// Drops the CPU pixels and the storage of whichever device textures were uploaded. The IDs
// themselves are kept, and the next upload fills them again. Width, height, format and image count
// also stay, so a caller that goes on using the texture has to set them anew, as InitTexture and
// Transfer do.
void Texture2D::DestroyTexture()
{
    m_ImageData.reset();
    m_ImageDataBytes = 0;
    GfxDevice* device = GetGfxDevicePointer();
    if (device != nullptr && m_Uploaded)
        device->DeleteTexture(GetScaledTextureID());
    if (device != nullptr && m_UnscaledUploaded)
        device->DeleteTexture(m_UnscaledTextureID);
    // Cleared even without a device, so the next UploadTexture counts as a first one and sends
    // everything in full.
    m_Uploaded = false;
    m_UnscaledUploaded = false;
}

// Transfer calls DestroyTexture when it reads, which clears the uploaded flags, so the partial
// upload requested here still becomes a full one after a load.
void Texture2D::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // A stored texture without pixels (an unreadable one read back as empty, or refused data)
    // has nothing to send; every other wake-up uploads.
    if (m_ImageData != nullptr)
        UploadTexture(false);
}

void Texture2D::CheckConsistency()
{
    Super::CheckConsistency();
}

// Width, height, format and pixels are not touched here; only the sampling settings and the
// lightmap format go back to their defaults.
void Texture2D::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_TextureSettings.Reset();
    m_LightmapFormat = 0;
}

// Once a padded copy is on the device it is the one shaders get, because GetShaderTexture asks
// here. Until then, and for power-of-two sizes, the answer is the scaled texture.
TextureID Texture2D::GetTextureID() const
{
    return m_UnscaledUploaded ? m_UnscaledTextureID : GetScaledTextureID();
}

// Both device textures get the same settings, so sampling does not depend on which of the two
// GetTextureID returns. The environments are told once, after both are done.
void Texture2D::ApplySettings()
{
    m_TextureSettings.Apply(GetScaledTextureID(), GetDimension(), m_MipMap);
    if (m_UnscaledUploaded)
        m_TextureSettings.Apply(m_UnscaledTextureID, GetDimension(), m_MipMap);
    NotifyMipBiasChanged();
}

int Texture2D::CountMipmaps() const
{
    return m_MipMap ? CalculateMipMapCount3D(m_Width, m_Height, 1) : 1;
}

// Counts levels at the power-of-two size, which is what the device receives. CountMipmaps counts
// at the stored size, so the two can differ and must not be swapped when indexing a buffer.
int Texture2D::CountGLMipmaps() const
{
    return m_MipMap ? CalculateMipMapCount3D(m_GLWidth, m_GLHeight, 1) : 1;
}

// Images lie back to back, m_CompleteImageSize bytes apart, each starting with its level 0: with
// 1000 bytes per image, image 2 starts at byte 2000. Null when there is no buffer or the index is
// out of range. The pointer lasts only until the buffer is replaced or dropped.
uint8_t* Texture2D::GetRawImageData(int imageIndex)
{
    if (m_ImageData == nullptr || imageIndex < 0 || imageIndex >= m_ImageCount)
        return nullptr;
    return m_ImageData.get() + static_cast<size_t>(imageIndex) * static_cast<size_t>(m_CompleteImageSize);
}

// Counts the images only, without the trailing padding that m_ImageDataBytes includes. Transfer
// stores this number as the length of the image data.
size_t Texture2D::GetImageDataBytes() const
{
    if (m_ImageData == nullptr)
        return 0;
    return static_cast<size_t>(m_CompleteImageSize) * static_cast<size_t>(std::max(m_ImageCount, 0));
}

// Must run after each change of width or height, since UploadTexture picks its path from
// m_PowerOfTwo and sizes its copies from the GL sides. A 100 x 50 texture gets 128 x 64 and a
// texel size of 1/128 x 1/64; a zero side falls back to a texel size of 1 instead of dividing by
// zero.
void Texture2D::UpdateDerivedSizes()
{
    m_PowerOfTwo = IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height);
    m_GLWidth = NextPowerOfTwo(m_Width);
    m_GLHeight = NextPowerOfTwo(m_Height);
    SetTexelSize(m_GLWidth > 0 ? 1.0f / m_GLWidth : 1.0f, m_GLHeight > 0 ? 1.0f / m_GLHeight : 1.0f);
}

// m_TextureFormat must be set before the call, because the padding depends on it. The old buffer
// is replaced and the new bytes are left uninitialised for the caller to fill. A zero count still
// gives a non-null buffer, so a non-null m_ImageData does not mean there are pixels.
bool Texture2D::AllocateImageData(int64_t bytes)
{
    const int64_t withPadding = bytes + GetTrailingPaddingBytes(m_TextureFormat);
    if (bytes < 0 || withPadding > INT32_MAX)
        return false;
    m_ImageData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(withPadding)]);
    if (m_ImageData == nullptr)
    {
        ErrorStringObject("Texture2D: out of memory for the image data", GetInstanceID());
        return false;
    }
    m_ImageDataBytes = static_cast<size_t>(withPadding);
    return true;
}

// Gives the texture a new size and format with zeroed pixels and sends nothing; the caller fills
// the buffer and uploads. Size, format and byte count are checked before any change, but if the
// allocation fails the old contents are already gone and the new fields stand without pixels.
bool Texture2D::InitTexture(int width, int height, int format, int flags, int imageCount)
{
    if (static_cast<unsigned>(width) > kMaximumTextureSide || static_cast<unsigned>(height) > kMaximumTextureSide)
    {
        ErrorStringObject("Texture has out of range widht / height", GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        ErrorStringObject("TextureFormat is invalid!", GetInstanceID());
        return false;
    }
    const bool mipMap = (flags & kTexture2DInitMipMap) != 0;
    // Checked before anything is destroyed, so a refused size leaves the texture as it was.
    if (!TextureBytesFit(width, height, format, mipMap, imageCount))
        return false;
    // For one image or more, the check above keeps this value within int.
    const int completeSize = static_cast<int>(ImageBytes64(width, height, format, mipMap));
    const int64_t total = static_cast<int64_t>(completeSize) * imageCount;

    // Without the keep flag the device textures go too, so the next upload is a full one. With it
    // the uploaded flags survive and the next upload may be partial; the CPU buffer is replaced
    // either way.
    if ((flags & kTexture2DInitKeepBuffers) == 0)
        DestroyTexture();
    m_MipMap = mipMap;
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_ImageCount = imageCount;
    m_CompleteImageSize = completeSize;
    if (!AllocateImageData(total))
        return false;
    // Never what the heap held before: a script reads the new pixels back or sends them on, and
    // a texture saved before it is drawn into must be the same bytes every time.
    std::memset(m_ImageData.get(), 0, m_ImageDataBytes);
    UpdateDerivedSizes();
    return true;
}

// Compares sizes as powers of two and takes the larger distance of the two axes. For 100 x 50 and
// a wanted 32 x 32, the sides round to 128 x 64, the distances are 7 - 5 = 2 and 6 - 5 = 1, and
// the answer is level 2. A wanted size above the texture's gives 0. The result may exceed the
// stored levels, so callers clamp it.
int Texture2D::GetMipLevelForSize(int width, int height, int wantedWidth, int wantedHeight)
{
    const int x = HighestBit(NextPowerOfTwo(width)) - HighestBit(NextPowerOfTwo(wantedWidth));
    const int y = HighestBit(NextPowerOfTwo(height)) - HighestBit(NextPowerOfTwo(wantedHeight));
    return std::max(std::max(x, y), 0);
}

// Points out at one level inside the buffer without copying, so writing through the view changes
// the texture, even from this const method. Compressed formats are refused because their blocks
// cannot be addressed as pixel rows. The view is dead once the buffer is replaced or dropped.
bool Texture2D::GetImageView(ImageReference& out, int imageIndex, int level) const
{
    if (m_ImageData == nullptr || IsCompressedTextureFormat(m_TextureFormat) || imageIndex < 0 ||
        imageIndex >= m_ImageCount || level < 0 || level >= CountMipmaps())
        return false;
    const int w = LevelSide(m_Width, level);
    const int h = LevelSide(m_Height, level);
    uint8_t* data = m_ImageData.get() + static_cast<size_t>(imageIndex) * m_CompleteImageSize +
                    CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat, level);
    out = ImageReference(w, h, GetRowBytesFromWidthAndFormat(w, m_TextureFormat),
                         static_cast<TextureFormat>(m_TextureFormat), data);
    return !out.IsEmpty();
}

bool Texture2D::ExtractImage(ImageReference& destination, int imageIndex) const
{
    return ExtractImageInternal(destination, true, imageIndex);
}

// Starts from the mip level that GetMipLevelForSize picks for the destination, decodes it to
// RGBA32 if compressed, then either stretches it over the whole destination or copies it unscaled
// and pads the rest. UploadTexture uses the first way for the scaled texture and the second for
// the padded one.
bool Texture2D::ExtractImageInternal(ImageReference& destination, bool scale, int imageIndex) const
{
    if (m_ImageData == nullptr || imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        ErrorString("Texture is not accessible.");
        return false;
    }
    if (m_Width <= 0 || m_Height <= 0 || destination.IsEmpty())
        return false;
    // The clamp keeps the level inside the stored chain; without mips it always gives level 0,
    // whatever size is wanted.
    const int level = std::min(GetMipLevelForSize(m_Width, m_Height, destination.GetWidth(), destination.GetHeight()),
                               CountMipmaps() - 1);
    const int w = LevelSide(m_Width, level);
    const int h = LevelSide(m_Height, level);
    const uint8_t* levelData = m_ImageData.get() + static_cast<size_t>(imageIndex) * m_CompleteImageSize +
                               CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat, level);

    Image decoded;
    ImageReference source;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        // The decode buffer is rounded up to whole 4 x 4 blocks: a 10 x 6 level is decoded into 12
        // x 8, and the sub-image below cuts it back to 10 x 6.
        const int alignedW = (w + 3) / 4 * 4;
        const int alignedH = (h + 3) / 4 * 4;
        if (!decoded.AllocateImage(alignedW, alignedH, kTexFormatRGBA32))
            return false;
        const size_t levelBytes = static_cast<size_t>(CalculateImageSize(w, h, m_TextureFormat));
        if (!DecompressNativeTextureFormat(m_TextureFormat, w, h, levelData, levelBytes, alignedW, alignedH,
                                           decoded.GetImageData()))
            return false;
        source = decoded.GetSubImage(0, 0, w, h);
    }
    else
    {
        // ImageReference takes a writable pointer, hence the cast; the level serves only as the
        // source of the blit.
        source = ImageReference(w, h, GetRowBytesFromWidthAndFormat(w, m_TextureFormat),
                                static_cast<TextureFormat>(m_TextureFormat), const_cast<uint8_t*>(levelData));
    }
    if (scale)
    {
        destination.BlitImage(source, kImageBlitFiltered);
    }
    else
    {
        // For a 100 x 50 level in a 128 x 64 destination, columns 0..99 and rows 0..49 come from
        // the copy, and the padding is told where they end. The minimum covers a destination
        // smaller than the level.
        destination.BlitImage(source, kImageBlitCopy);
        destination.PadImageBorder(std::min(w, destination.GetWidth()), std::min(h, destination.GetHeight()));
    }
    return true;
}

// Sends the CPU pixels to the device. A power-of-two texture goes straight from the buffer. Any
// other size is first turned into two temporary copies at the power-of-two size, one stretched and
// one padded, and each gets its own device texture. full forces a complete upload; otherwise only
// a device texture that has not been uploaded yet gets one.
void Texture2D::UploadTexture(bool full)
{
    if (m_ImageData == nullptr)
    {
        ErrorStringObject("No Texture memory available to upload", GetInstanceID());
        return;
    }
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr)
        return;
    // A texture without texels (a zero side, no images) has nothing a device texture could hold;
    // its power-of-two copies would be sized 0 while every level is at least 1 x 1.
    if (m_Width <= 0 || m_Height <= 0 || m_ImageCount <= 0)
        return;
    // InitTexture and the stored-data check refuse such sizes; the copies below rely on it.
    if (!TextureBytesFit(m_Width, m_Height, m_TextureFormat, m_MipMap, m_ImageCount))
        return;
    if (m_TextureDimension == kTexDim1D)
        m_TextureDimension = kTexDim2D;

    const int glLevels = CountGLMipmaps();
    const int sourceLevels = CountMipmaps();
    std::vector<uint8_t> scaled;
    std::vector<uint8_t> padded;
    const uint8_t* mainData = m_ImageData.get();
    int mainWidth = m_Width;
    int mainHeight = m_Height;
    int mainFormat = m_TextureFormat;
    if (m_PowerOfTwo)
    {
        SetTexelSize(1.0f / m_Width, 1.0f / m_Height);
    }
    else
    {
        // Blocks cannot be filtered, so a compressed texture's stretched copy is decoded to RGBA32
        // and uploaded in that format. The padded copy moves whole blocks and stays compressed.
        const bool compressed = IsCompressedTextureFormat(m_TextureFormat);
        const int scaledFormat = compressed ? kTexFormatRGBA32 : m_TextureFormat;
        const int scaledImageSize = m_MipMap ? CalculateImageSizeWithMipChain(m_GLWidth, m_GLHeight, scaledFormat)
                                             : CalculateImageSize(m_GLWidth, m_GLHeight, scaledFormat);
        const int paddedImageSize = m_MipMap
                                        ? CalculateImageSizeWithMipChain(m_GLWidth, m_GLHeight, m_TextureFormat)
                                        : CalculateImageSize(m_GLWidth, m_GLHeight, m_TextureFormat);
        // Both buffers start at zero, so a level that ExtractImageInternal cannot fill, such as
        // one that fails to decode, is uploaded as zeros.
        scaled.assign(static_cast<size_t>(scaledImageSize) * m_ImageCount + GetTrailingPaddingBytes(scaledFormat), 0);
        padded.assign(static_cast<size_t>(paddedImageSize) * m_ImageCount + GetTrailingPaddingBytes(m_TextureFormat),
                      0);
        for (int image = 0; image < m_ImageCount; ++image)
        {
            // Runs over the levels of the power-of-two size. Each asks for the stored level
            // closest to it, so when the device chain is longer than the stored one, the last
            // stored level serves more than once.
            for (int level = 0; level < glLevels; ++level)
            {
                const int w = LevelSide(m_GLWidth, level);
                const int h = LevelSide(m_GLHeight, level);
                ImageReference scaledView(
                    w, h, GetRowBytesFromWidthAndFormat(w, scaledFormat), static_cast<TextureFormat>(scaledFormat),
                    scaled.data() + static_cast<size_t>(image) * scaledImageSize +
                        CalculateImageMipMapSize(m_GLWidth, m_GLHeight, scaledFormat, level));
                ExtractImageInternal(scaledView, true, image);

                uint8_t* paddedLevel = padded.data() + static_cast<size_t>(image) * paddedImageSize +
                                       CalculateImageMipMapSize(m_GLWidth, m_GLHeight, m_TextureFormat, level);
                if (compressed)
                {
                    // The same choice ExtractImageInternal makes, so the stretched and padded
                    // copies of a level come from the same stored level.
                    const int sourceLevel =
                        std::min(GetMipLevelForSize(m_Width, m_Height, w, h), sourceLevels - 1);
                    const int sw = LevelSide(m_Width, sourceLevel);
                    const int sh = LevelSide(m_Height, sourceLevel);
                    CopyCompressedImageBlocks(
                        m_TextureFormat,
                        m_ImageData.get() + static_cast<size_t>(image) * m_CompleteImageSize +
                            CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat, sourceLevel),
                        static_cast<size_t>(CalculateImageSize(sw, sh, m_TextureFormat)), sw, sh, paddedLevel,
                        static_cast<size_t>(CalculateImageSize(w, h, m_TextureFormat)), w, h, true);
                }
                else
                {
                    ImageReference paddedView(w, h, GetRowBytesFromWidthAndFormat(w, m_TextureFormat),
                                              static_cast<TextureFormat>(m_TextureFormat), paddedLevel);
                    ExtractImageInternal(paddedView, false, image);
                }
            }
        }
        // From here the main upload reads the stretched copy. Size and format must switch together
        // with the pointer, since they describe the buffer the device will read.
        mainData = scaled.data();
        mainWidth = m_GLWidth;
        mainHeight = m_GLHeight;
        mainFormat = scaledFormat;
    }

    // Decided before m_Uploaded is set below; afterwards a first upload could no longer be told
    // from a later one.
    const bool mainFull = full || !m_Uploaded;
    device->UploadTexture2D(GetScaledTextureID(), static_cast<TextureDimension>(GetDimension()), mainData, mainWidth,
                            mainHeight, static_cast<TextureFormat>(mainFormat), glLevels, mainFull ? 1u : 0u,
                            GetMasterTextureLimit(), m_LightmapFormat);
    // The settings go to each device texture right after its upload, so one that has just been
    // made does not wait for an ApplySettings call.
    m_TextureSettings.Apply(GetScaledTextureID(), GetDimension(), m_MipMap);
    m_Uploaded = true;

    if (!m_PowerOfTwo)
    {
        const bool unscaledFull = full || !m_UnscaledUploaded;
        // From this point GetTextureID returns the padded texture. The line above must read the
        // flag first, or the first upload would not be full.
        m_UnscaledUploaded = true;
        device->UploadTexture2D(m_UnscaledTextureID, static_cast<TextureDimension>(GetDimension()), padded.data(),
                                m_GLWidth, m_GLHeight, static_cast<TextureFormat>(m_TextureFormat), glLevels,
                                unscaledFull ? 1u : 0u, GetMasterTextureLimit(), m_LightmapFormat);
        m_TextureSettings.Apply(m_UnscaledTextureID, GetDimension(), m_MipMap);
    }

    // An unreadable texture's pixels now live only on the device; a device reset reads them
    // again from the file.
    if (!m_IsReadable)
    {
        m_ImageData.reset();
        m_ImageDataBytes = 0;
        m_CompleteImageSize = 0;
    }
}

// Sends the texture again from scratch, for instance after the master texture limit changes. With
// the pixels still in memory the old device storage is deleted and a full upload follows. When an
// unreadable texture has already dropped them, the persistent manager reads the object from disk
// instead.
void Texture2D::ReuploadToDevice()
{
    if (m_ReloadBlocked)
        return;
    if (m_ImageData == nullptr && !m_IsReadable)
    {
        // Reading the object again also reads its stored sampling settings. The current ones are
        // kept aside and put back, so a filter or wrap mode set at run time survives the reload.
        const GLTextureSettings saved = m_TextureSettings;
        PersistentManager* manager = GetPersistentManager();
        if (manager != nullptr)
            manager->ReloadFromDisk(this);
        m_TextureSettings = saved;
        ApplySettings();
        return;
    }
    GfxDevice* device = GetGfxDevicePointer();
    if (device != nullptr && m_Uploaded)
        device->DeleteTexture(GetScaledTextureID());
    if (device != nullptr && m_UnscaledUploaded)
        device->DeleteTexture(m_UnscaledTextureID);
    // The storage has just been deleted, so the flags must not claim it exists; UploadTexture sets
    // them again.
    m_Uploaded = false;
    m_UnscaledUploaded = false;
    UploadTexture(true);
}

// For edits to level 0: the smaller levels are made from it before the upload. On a compressed
// texture with mips the rebuild only logs an error, and the upload still goes ahead with the
// levels as they are.
void Texture2D::UpdateImageData()
{
    RebuildMipMaps();
    UploadTexture(false);
}

// For callers that have written each level themselves; a rebuild would overwrite their smaller
// levels.
void Texture2D::UpdateImageDataDontTouchMipmap()
{
    UploadTexture(false);
}

// Tests for the pixels, not for the readable flag, which only picks the message. An unreadable
// texture therefore passes until its upload has dropped the buffer.
bool Texture2D::CheckReadAccess() const
{
    if (m_ImageData != nullptr)
        return true;
    if (!m_IsReadable)
        ErrorStringObject(FormatString("Texture '%s' is not readable, the texture memory can not be accessed from "
                                       "scripts. You can make the texture readable in the Texture Import Settings.",
                                       GetName()),
                          GetInstanceID());
    else
        ErrorStringObject(FormatString("Texture '%s' has no data", GetName()), GetInstanceID());
    return false;
}

bool Texture2D::CheckImageIndex(int image, const char* operation) const
{
    if (image >= 0 && image < m_ImageCount)
        return true;
    ErrorStringObject(FormatString("%s called on an undefined image (valid values are 0 - %d", operation,
                                   m_ImageCount - 1),
                      GetInstanceID());
    return false;
}

// Writes one texel of level 0 in the CPU buffer. Smaller levels and the device keep the old colour
// until UpdateImageData runs. The wrap mode goes along with x and y for coordinates outside the
// image.
void Texture2D::SetPixel(int image, int x, int y, const ColorRGBAf& color)
{
    if (!CheckReadAccess() || !CheckImageIndex(image, "SetPixel"))
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        ErrorStringObject("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8", GetInstanceID());
        return;
    }
    ImageReference view;
    if (!GetImageView(view, image, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", GetInstanceID());
        return;
    }
    SetImagePixel(view, x, y, m_TextureSettings.m_WrapMode, color);
}

// Reads level 0 of the CPU buffer and returns opaque white when the pixels or the image are
// missing, so a caller cannot tell a failure from a white texel except by the log.
ColorRGBAf Texture2D::GetPixel(int image, int x, int y) const
{
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
    if (!CheckReadAccess() || !CheckImageIndex(image, "GetPixel"))
        return white;
    const uint8_t* data = m_ImageData.get() + static_cast<size_t>(image) * m_CompleteImageSize;
    return ToColorf(GetImagePixel(data, static_cast<size_t>(m_CompleteImageSize), m_Width, m_Height, m_TextureFormat,
                                  m_TextureSettings.m_WrapMode, x, y));
}

ColorRGBAf Texture2D::GetPixelBilinear(int image, float u, float v) const
{
    if (!CheckReadAccess() || !CheckImageIndex(image, "GetPixelBilinear"))
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    const uint8_t* data = m_ImageData.get() + static_cast<size_t>(image) * m_CompleteImageSize;
    return GetImagePixelBilinear(data, static_cast<size_t>(m_CompleteImageSize), m_Width, m_Height, m_TextureFormat,
                                 m_TextureSettings.m_WrapMode, u, v);
}

void Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight, int colorCount, const ColorRGBAf* colors,
                          int mipLevel, int image)
{
    if (blockWidth == 0 || blockHeight == 0)
        return;
    // The image index is checked too: an index past the images would write beyond the buffer.
    if (!CheckReadAccess() || !CheckImageIndex(image, "SetPixels"))
        return;
    if (mipLevel < 0 || mipLevel >= CountMipmaps())
    {
        ErrorStringObject("Invalid mip level", GetInstanceID());
        return;
    }
    // The offset skips the larger levels, and the size passed on is what remains of this image. In
    // a 4 x 4 RGBA32 image with mips (64 + 16 + 4 = 84 bytes), level 1 starts at 64 and leaves 20
    // bytes, so the bound ends with this image and not with the buffer.
    const int offset = CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat, mipLevel);
    uint8_t* data = m_ImageData.get() + static_cast<size_t>(image) * m_CompleteImageSize + offset;
    SetImagePixels(data, static_cast<size_t>(m_CompleteImageSize - offset), LevelSide(m_Width, mipLevel),
                   LevelSide(m_Height, mipLevel), m_TextureFormat, x, y, blockWidth, blockHeight, colorCount, colors);
}

bool Texture2D::GetPixels(int x, int y, int blockWidth, int blockHeight, int mipLevel, int image,
                          ColorRGBAf* colors) const
{
    // An empty block counts as success even on a texture without pixels; colors is left untouched.
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    if (!CheckReadAccess() || !CheckImageIndex(image, "GetPixels"))
        return false;
    if (mipLevel < 0 || mipLevel >= CountMipmaps())
    {
        ErrorStringObject("Invalid mip level", GetInstanceID());
        return false;
    }
    const int offset = CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat, mipLevel);
    const uint8_t* data = m_ImageData.get() + static_cast<size_t>(image) * m_CompleteImageSize + offset;
    return GetImagePixels(data, static_cast<size_t>(m_CompleteImageSize - offset), LevelSide(m_Width, mipLevel),
                          LevelSide(m_Height, mipLevel), m_TextureFormat, x, y, blockWidth, blockHeight, colors);
}

// Copies a rectangle of the current render target into level 0 of one image. The steps depend on
// their order: move to window coordinates, clip the source, clip the destination, and only then
// ask the device. Only the CPU buffer changes, so an upload is needed before the pixels show.
void Texture2D::ReadPixels(int image, int x, int y, int width, int height, int destinationX, int destinationY,
                           bool flip, bool rebuildMipMaps)
{
    if (image < 0 || image >= m_ImageCount)
    {
        ErrorStringObject(FormatString("ReadPixels called on undefined image %d (valid values are 0 - %d", image,
                                       m_ImageCount - 1),
                          GetInstanceID());
        return;
    }
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        ErrorStringObject(kUnsupportedImageFormat, GetInstanceID());
        return;
    }
    ImageReference view;
    if (!GetImageView(view, image, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", GetInstanceID());
        return;
    }
    // Callers measure the screen from the game's window area, which need not start at the
    // frame's corner; a render texture is read from its own corner.
    if (RenderTexture::GetActive() == nullptr)
    {
        const Rectf& window = GetCurrentWindowRect();
        x = static_cast<int>(static_cast<float>(x) + window.x);
        y = static_cast<int>(static_cast<float>(y) + window.y);
    }
    // Cuts off what lies before the target's origin: x = -10 with width 100 becomes x = 0 with
    // width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // A destination outside the texture would have the device write outside the image data:
    // it is clipped to the texture, and nothing is read when nothing is left.
    if (destinationX < 0)
    {
        // The source moves along with the destination, so the remaining pixels keep their places.
        // With destinationX = -8, x = 20 and width 64, the read becomes destinationX = 0, x = 28
        // and width 56.
        width += destinationX;
        x -= destinationX;
        destinationX = 0;
    }
    if (destinationY < 0)
    {
        height += destinationY;
        y -= destinationY;
        destinationY = 0;
    }
    // Cuts the far edges: in a texture 256 wide, a read of 100 columns at destinationX = 200 keeps
    // 56. A destination past the edge gives a negative size, which the next test stops.
    width = std::min(width, m_Width - destinationX);
    height = std::min(height, m_Height - destinationY);
    if (width <= 0 || height <= 0)
        return;
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr || !device->ReadbackImage(view, x, y, width, height, destinationX, destinationY))
        return;
    if (flip)
    {
        // Only the rectangle just read is flipped; the rest of the image keeps its rows.
        ImageReference written = view.GetSubImage(destinationX, destinationY, width, height);
        written.FlipImageY();
    }
    if (rebuildMipMaps && m_MipMap)
        RebuildMipMaps();
}

// Discards the contents: on success the texture has one image of zeroed pixels in the new format
// and no device storage until the next upload. A size that InitTexture refuses leaves the old
// texture in place.
bool Texture2D::Resize(int width, int height, int format, bool withMipMaps)
{
    if (!m_IsReadable)
    {
        ErrorStringObject("Texture is not readable.", GetInstanceID());
        return false;
    }
    if (IsCompressedTextureFormat(format))
    {
        ErrorStringObject("Can't resize to a compressed texture format", GetInstanceID());
        return false;
    }
    return InitTexture(width, height, format, withMipMaps ? kTexture2DInitMipMap : 0, 1);
}

// Refills levels 1 and up from level 0 in the CPU buffer, for each image, and uploads nothing. The
// levels must go in ascending order, since each reads the one just written.
void Texture2D::RebuildMipMaps()
{
    if (m_ImageData == nullptr || !m_MipMap)
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    // Each level is the filtered reduction of the one above it.
    const int levels = CountMipmaps();
    for (int image = 0; image < m_ImageCount; ++image)
    {
        for (int level = 1; level < levels; ++level)
        {
            ImageReference above;
            ImageReference below;
            if (!GetImageView(above, image, level - 1) || !GetImageView(below, image, level))
                return;
            below.BlitImage(above, kImageBlitFiltered);
        }
    }
}

// Replaces the pixels with DXT blocks and uploads them. Without device support, or when the
// texture is already compressed, it returns silently. Only image 0 is carried over, and the result
// has a single image.
void Texture2D::Compress(bool highQuality)
{
    if (!gGraphicsCaps.hasS3TCCompression || IsCompressedTextureFormat(m_TextureFormat))
        return;
    if (!CheckReadAccess())
        return;
    // Each level is taken by its index. Matching levels by their power-of-two size would take the
    // wrong one for sides that are not powers of two (5 x 12: level 1, 2 x 6, rounds like level 2).
    const int levels = CountMipmaps();
    // Passing the level count as the level gives the offset just past the last level, which is the
    // size of the whole chain: 64 + 16 + 4 = 84 bytes for 4 x 4 with three levels.
    const int chainBytes = CalculateImageMipMapSize(m_Width, m_Height, kTexFormatRGBA32, levels);
    // The copy has to be complete before InitTexture below, which frees the buffer the levels are
    // read from.
    std::vector<uint8_t> rgba(static_cast<size_t>(chainBytes) + GetTrailingPaddingBytes(kTexFormatRGBA32));
    for (int level = 0; level < levels; ++level)
    {
        const int w = LevelSide(m_Width, level);
        ImageReference view(w, LevelSide(m_Height, level), w * 4, kTexFormatRGBA32,
                            rgba.data() + CalculateImageMipMapSize(m_Width, m_Height, kTexFormatRGBA32, level));
        ImageReference source;
        if (!GetImageView(source, 0, level))
            return;
        view.BlitImage(source, kImageBlitCopy);
    }
    // Read before InitTexture overwrites m_TextureFormat. Formats with alpha become DXT5, the
    // others DXT1.
    const bool alpha = HasAlphaTextureFormat(m_TextureFormat);
    const int format = alpha ? kTexFormatDXT5 : kTexFormatDXT1;
    if (!InitTexture(m_Width, m_Height, format, m_MipMap ? kTexture2DInitMipMap : 0, 1))
        return;
    // Both offsets use the same level index but different formats, so each level's blocks land
    // where readers of the new format look for them.
    for (int level = 0; level < levels; ++level)
    {
        CompressDXT(LevelSide(m_Width, level), LevelSide(m_Height, level),
                    rgba.data() + CalculateImageMipMapSize(m_Width, m_Height, kTexFormatRGBA32, level),
                    m_ImageData.get() + CalculateImageMipMapSize(m_Width, m_Height, format, level), alpha,
                    highQuality);
    }
    // The levels were compressed one by one above, and RebuildMipMaps refuses compressed formats.
    UpdateImageDataDontTouchMipmap();
}

// Encodes level 0 of image 0 only. It works from the CPU pixels, so it fails once an unreadable
// texture has dropped them.
bool Texture2D::EncodeToPNG(std::vector<uint8_t>& out) const
{
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        ErrorStringObject(kUnsupportedImageFormat, GetInstanceID());
        return false;
    }
    ImageReference view;
    if (!GetImageView(view, 0, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", GetInstanceID());
        return false;
    }
    if (!ConvertImageToPNGBuffer(view, out))
    {
        ErrorStringObject("Failed to encode to PNG", GetInstanceID());
        return false;
    }
    return true;
}

// Writes one level of image 0 as RGBA32 rows of w * 4 bytes without gaps. The destination must
// hold w * h * 4 bytes, so level 1 of a 128 x 64 texture (64 x 32) needs 8192. Uncompressed levels
// are converted by a blit, compressed ones decoded.
bool Texture2D::ExtractLevelRGBA32(int level, uint8_t* destination, size_t destinationBytes) const
{
    if (m_ImageData == nullptr || destination == nullptr || m_ImageCount < 1 || m_Width <= 0 || m_Height <= 0 ||
        level < 0 || level >= CountMipmaps())
        return false;
    const int w = LevelSide(m_Width, level);
    const int h = LevelSide(m_Height, level);
    if (destinationBytes < static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
    {
        ErrorStringObject("ExtractLevelRGBA32: the destination is smaller than the level", GetInstanceID());
        return false;
    }
    ImageReference target(w, h, w * 4, kTexFormatRGBA32, destination);
    if (!IsCompressedTextureFormat(m_TextureFormat))
    {
        ImageReference view;
        if (!GetImageView(view, 0, level))
            return false;
        target.BlitImage(view, kImageBlitCopy);
        return true;
    }

    // The decoder works in whole blocks of the format's minimum edge. Only a level of exactly such
    // a size is decoded in place: a smaller or uneven one would write whole blocks past the
    // caller's w x h texels, so it goes through a buffer and only its w x h corner is copied.
    const int minimum = GetMinimumTextureSizeForFormat(m_TextureFormat);
    // Rounds up to a multiple of the minimum edge. With an edge of 4, a side of 2 becomes 4, 10
    // becomes 12 and 8 stays 8; only when both sides stay as they are can the decoder write
    // straight into the destination.
    const int decodedWidth = (std::max(w, minimum) + minimum - 1) / minimum * minimum;
    const int decodedHeight = (std::max(h, minimum) + minimum - 1) / minimum * minimum;
    const uint8_t* levelData =
        m_ImageData.get() + CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat, level);
    const size_t levelBytes = static_cast<size_t>(CalculateImageSize(w, h, m_TextureFormat));
    if (decodedWidth == w && decodedHeight == h)
        return DecompressNativeTextureFormat(m_TextureFormat, w, h, levelData, levelBytes, w, h, destination);
    Image decoded;
    if (!decoded.AllocateImage(decodedWidth, decodedHeight, kTexFormatRGBA32))
        return false;
    if (!DecompressNativeTextureFormat(m_TextureFormat, w, h, levelData, levelBytes, decodedWidth, decodedHeight,
                                       decoded.GetImageData()))
        return false;
    target.BlitImage(decoded.GetSubImage(0, 0, w, h), kImageBlitCopy);
    return true;
}

// Checks fields read from a file against the number of bytes stored with them, before anything is
// allocated. The order matters: sides and format are checked first because the byte counts are
// computed from them. Each refusal here logs its reason, and Transfer then empties the texture.
bool Texture2D::ValidateStoredData(int64_t storedBytes)
{
    const bool sizeValid = static_cast<unsigned>(m_Width) <= kMaximumTextureSide &&
                           static_cast<unsigned>(m_Height) <= kMaximumTextureSide && m_ImageCount >= 0;
    if (!sizeValid || !IsValidTextureFormat(m_TextureFormat))
    {
        ErrorStringObject(FormatString("Texture2D '%s' has an invalid size or format", GetName()), GetInstanceID());
        return false;
    }
    if (!TextureBytesFit(m_Width, m_Height, m_TextureFormat, m_MipMap, m_ImageCount))
    {
        ErrorStringObject(FormatString("%s '%s' is too large: its texture memory would pass 32 bits", GetClassName(),
                                       GetName()),
                          GetInstanceID());
        return false;
    }
    if (!ValidateStoredShape())
        return false;
    // Every reader of the pixels trusts the fields: the stored bytes must hold every image.
    const int completeSize = static_cast<int>(ImageBytes64(m_Width, m_Height, m_TextureFormat, m_MipMap));
    const int64_t needed = static_cast<int64_t>(completeSize) * m_ImageCount;
    // m_CompleteImageSize is the step between images, so it may be larger than the computed size
    // but not smaller, and all steps together must fit the stored bytes. With 64 bytes computed,
    // six images need 384; a stored step of 80 raises that to 480.
    if (m_CompleteImageSize < completeSize || storedBytes < needed ||
        static_cast<int64_t>(m_CompleteImageSize) * m_ImageCount > storedBytes)
    {
        ErrorStringObject(FormatString("Texture2D '%s' image data is shorter than its size and format need",
                                       GetName()),
                          GetInstanceID());
        return false;
    }
    return true;
}

// The order of these calls is the stored layout, so moving, adding or removing one changes the
// format. The fields come before the pixels because reading needs them to check and size the
// buffer.
template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", kNotEditableMask);
    transfer.Transfer(m_Height, "m_Height", kNotEditableMask);
    transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize", kNotEditableMask);
    transfer.Transfer(m_TextureFormat, "m_TextureFormat", kHideInEditorMask);
    transfer.Transfer(m_MipMap, "m_MipMap", kNotEditableMask);
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", kNotEditableMask);
    // The flags above are bools, so the stream is aligned again before the integers that follow.
    transfer.AlignStream();
    transfer.Transfer(m_ImageCount, "m_ImageCount", kNotEditableMask);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", kHideInEditorMask);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");

    int32_t byteCount = 0;
    // Set only for writing; when reading, the TransferTypeless call below fills it with the stored
    // length.
    if (transfer.IsWriting())
        byteCount = static_cast<int32_t>(GetImageDataBytes());
    transfer.TransferTypeless(byteCount, "image data");
    if (transfer.IsReading())
    {
        // The old pixels and device storage go before new ones arrive. This also clears the
        // uploaded flags, so the upload after loading is a full one.
        DestroyTexture();
        if (!ValidateStoredData(byteCount) || !AllocateImageData(byteCount))
        {
            // Refused data is skipped; the texture stays empty and uploads nothing.
            transfer.TransferTypelessData(byteCount, nullptr);
            // With no images and zero sides, the index checks turn away later pixel access, and
            // the derived sizes are brought in line.
            m_Width = m_Height = m_ImageCount = m_CompleteImageSize = 0;
            UpdateDerivedSizes();
            return;
        }
        transfer.TransferTypelessData(byteCount, m_ImageData.get());
        UpdateDerivedSizes();
        if (transfer.ConvertEndianess())
        {
            // The swap unit is the width of one stored value: 2 bytes for the packed 16-bit
            // formats, 4 for float channels. Other formats are left in their stored byte order.
            const int unit = m_TextureFormat == kTexFormatARGB4444 || m_TextureFormat == kTexFormatRGB565 ? 2
                             : m_TextureFormat == kTexFormatARGBFloat                                      ? 4
                                                                                                           : 1;
            // The length is rounded down to whole units, so 7 bytes with a unit of 2 swap 6 and
            // leave the last one alone.
            if (unit > 1)
                SwapEndianSpan(m_ImageData.get(), static_cast<size_t>(byteCount) / unit * unit, unit);
        }
    }
    else
    {
        // An unreadable texture that has dropped its pixels gets here with a null pointer and a
        // count of 0.
        transfer.TransferTypelessData(byteCount, m_ImageData.get());
    }
}

QUARN_IMPLEMENT_TRANSFER(Texture2D)
