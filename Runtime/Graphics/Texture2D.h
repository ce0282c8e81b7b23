#pragma once

// Texture2D (class 28): one or more images of one size and format, each with an optional mip
// chain, kept in CPU memory while the texture is readable and uploaded to the device. Cube maps
// and volume textures are Texture2Ds with several images.
//
// The device always receives power-of-two textures: a texture of another size is uploaded twice,
// scaled up to the next power of two (the texture ID) and copied unscaled into the corner of a
// power-of-two texture (the unscaled texture ID, which GetTextureID then answers).
//
// Image layout: image i starts at byte i * complete image size; level l of an image starts at
// CalculateImageMipMapSize(width, height, format, l); rows are bottom-up and tightly packed.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"

enum Texture2DInitFlags
{
    kTexture2DInitMipMap = 1,
    // Keep the current image data and device textures instead of destroying them first.
    kTexture2DInitKeepBuffers = 4,
};

class Texture2D : public Texture
{
    QUARN_DECLARE_OBJECT_CLASS(Texture2D, Texture)
    QUARN_DECLARE_TRANSFER()
public:
    Texture2D(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Texture2D() override;

    void AwakeAfterLoad(int mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;

    int GetDimension() const override { return m_TextureDimension; }
    bool ExtractImage(ImageReference& destination, int imageIndex) const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    TextureID GetTextureID() const override;
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }
    void ReuploadToDevice() override;

    virtual void UploadTexture(bool full);
    virtual int GetTextureFormat() const { return m_TextureFormat; }
    // Flags: Texture2DInitFlags. Refuses sides above 10000 (negative ones too), invalid formats
    // and sizes whose bytes do not fit 32 bits. The new pixels are all zero (transparent black).
    virtual bool InitTexture(int width, int height, int format, int flags = 0, int imageCount = 1);
    // After the pixels changed: mip maps rebuilt, then uploaded.
    virtual void UpdateImageData();
    virtual void UpdateImageDataDontTouchMipmap();

    int CountMipmaps() const;
    int CountGLMipmaps() const;
    int GetImageCount() const { return m_ImageCount; }
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    bool HasImageData() const { return m_ImageData != nullptr; }
    uint8_t* GetRawImageData(int imageIndex = 0);
    // Bytes of the image data (all images, without the trailing padding).
    size_t GetImageDataBytes() const;
    bool IsPowerOfTwo() const { return m_PowerOfTwo; }
    bool IsUploaded() const { return m_Uploaded; }
    bool IsUnscaledUploaded() const { return m_UnscaledUploaded; }
    TextureID GetScaledTextureID() const { return Texture::GetTextureID(); }
    TextureID GetUnscaledTextureID() const { return m_UnscaledTextureID; }

    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetReloadBlocked(bool blocked) { m_ReloadBlocked = blocked; }
    int GetLightmapFormat() const { return m_LightmapFormat; }

    // A view of one level; false without image data, for a bad index or level, or for a
    // compressed format.
    bool GetImageView(ImageReference& out, int imageIndex, int level) const;
    // True with image data; else logs why scripts cannot reach the pixels.
    bool CheckReadAccess() const;

    void SetPixel(int image, int x, int y, const ColorRGBAf& color);
    ColorRGBAf GetPixel(int image, int x, int y) const;
    ColorRGBAf GetPixelBilinear(int image, float u, float v) const;
    void SetPixels(int x, int y, int blockWidth, int blockHeight, int colorCount, const ColorRGBAf* colors,
                   int mipLevel = 0, int image = 0);
    bool GetPixels(int x, int y, int blockWidth, int blockHeight, int mipLevel, int image,
                   ColorRGBAf* colors) const;
    // Copies a rectangle of the current render target into image `image` at the destination,
    // clipped to the texture. Nothing is uploaded.
    void ReadPixels(int image, int x, int y, int width, int height, int destinationX, int destinationY, bool flip,
                    bool rebuildMipMaps);
    bool Resize(int width, int height, int format, bool withMipMaps);
    void RebuildMipMaps();
    // DXT5 for formats with alpha, else DXT1, every level; nothing without device DXT support or
    // when already compressed.
    void Compress(bool highQuality);
    bool EncodeToPNG(std::vector<uint8_t>& out) const;
    // Level `level` of image 0 as RGBA32 texels (bytes r, g, b, a), rows bottom-up, into a caller
    // buffer of at least level width x level height x 4 bytes; exactly those bytes are written,
    // also for compressed levels smaller than a block. False without image data, for a level out
    // of range, a destination too small (logged), or a format that cannot be converted or decoded.
    bool ExtractLevelRGBA32(int level, uint8_t* destination, size_t destinationBytes) const;

    // The level of a width x height chain whose power-of-two size matches the wanted one.
    static int GetMipLevelForSize(int width, int height, int wantedWidth, int wantedHeight);

protected:
    // For the cube and volume uploads, which send their images through their own device calls.
    void SetUploaded(bool uploaded) { m_Uploaded = uploaded; }
    // Whether the stored size and image count (already within the general limits) make a texture
    // of this class; false after logging one error that names the texture. Cube maps and volume
    // textures upload their stored size as it is, so they refuse what they cannot upload.
    virtual bool ValidateStoredShape() const { return true; }

private:
    void DestroyTexture();
    // Allocates the image data for the stored fields; false when the sizes do not fit 32 bits.
    bool AllocateImageData(int64_t bytes);
    void UpdateDerivedSizes();
    bool ExtractImageInternal(ImageReference& destination, bool scale, int imageIndex) const;
    bool CheckImageIndex(int image, const char* operation) const;
    // False (logged) when the stored fields do not describe the stored bytes.
    bool ValidateStoredData(int64_t storedBytes);

    std::unique_ptr<uint8_t[]> m_ImageData;
    size_t m_ImageDataBytes = 0; // with the trailing padding
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_TextureFormat = kTexFormatARGB32;
    int32_t m_CompleteImageSize = 0;
    TextureID m_UnscaledTextureID = 0;
    int32_t m_ImageCount = 0;
    int32_t m_TextureDimension = 0;
    int32_t m_LightmapFormat = 0;
    int m_GLWidth = 0;
    int m_GLHeight = 0;
    bool m_MipMap = false;
    bool m_PowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_UnscaledUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    bool m_ReloadBlocked = false;
};
