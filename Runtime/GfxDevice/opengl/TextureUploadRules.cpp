/*
 * Works out how stored texture data turns into what OpenGL receives, and does the decoding and
 * conversion this takes on the CPU. DecideTextureUploadPath comes first, since its answers
 * determine the upload format and the compressed flag that ComputeTextureUploadSize needs. The
 * levels that remain are then decoded or converted one at a time, with AdvanceTextureMipLevel
 * stepping between them. Offsets into the source are counted in the stored format, whatever format
 * goes up. Buffers belong to the caller, who can reuse them from level to level.
 */
#include "Runtime/GfxDevice/opengl/TextureUploadRules.h"

#include <algorithm>

#include "External/prcore/BlitSurface.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// Sides of 1 to 4 give 4, and 5 gives (5 + 3) / 4 * 4 = 8. A negative side counts as 0.
int RoundUpToBlock(int side)
{
    return (std::max(side, 0) + 3) / 4 * 4;
}

const uint8_t kUndecodableGrey = 128;
} // namespace

// The floor of 1 keeps the chain of an oblong texture going: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
int HalveSide(int side)
{
    return std::max(side / 2, 1);
}

void DecideTextureUploadPath(TextureFormat format, int& usageMode, bool& outIsDXT, bool& outDecompress)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    outIsDXT = IsDXTFormat(format);
    // Modes other than RGBM are folded into kTexUsageNone, so later code can test for that one
    // value.
    if (usageMode != kTexUsageLightmapRGBM)
        usageMode = kTexUsageNone;
    else if (caps.maxTexUnits >= 3 && caps.hasThreeUnitPath)
        usageMode = kTexUsageNone; // the render code decodes it with its third unit
    // Depends on usageMode as settled above. The RGBM decode works on pixels, not blocks, so DXT
    // data that still needs it must be unpacked even where the driver has S3TC.
    outDecompress = (outIsDXT && (!caps.hasS3TCCompression || usageMode != kTexUsageNone)) ||
                    IsPVRTCOrETCFormat(format);
}

int GetTextureUploadBudgetKB(const GfxMemoryStats& memory)
{
    // With 256 MB of video memory and 56 MB in buffers, 204800 KB remain and the budget is 81920
    // KB. If the buffers exceed the memory the difference turns negative and the lower bound of 1
    // applies; the upper bound keeps the final cast within int.
    const int64_t videoKB = static_cast<int64_t>(gGraphicsCaps.videoMemoryMB * 1024.0f);
    const int64_t usedKB = (memory.backBufferBytes + memory.renderSurfaceBytes) / 1024;
    const double budget = std::max(1.0, static_cast<double>(videoKB - usedKB) * 0.4);
    return static_cast<int>(std::min(budget, 2147483647.0));
}

bool ComputeTextureUploadSize(int masterTextureLimit, TextureFormat format, TextureFormat uploadFormat, int mipCount,
                              bool compressed, const GfxMemoryStats& memory, TextureUploadLevels& levels)
{
    int limit = std::max(masterTextureLimit, 0);
    // For a 16 x 16 texture and a limit of 3, 16 >> 3 = 2 is less than a block, so the limit drops
    // to 2 and the first level is 4 x 4.
    if (compressed)
    {
        // A compressed level below one block cannot stand as the largest level.
        while (limit > 0 && ((levels.width >> limit) < 4 || (levels.height >> limit) < 4))
            --limit;
    }
    levels.lastLevel = std::max(mipCount, 1) - 1;
    // However high the limit, the last stored level is kept.
    levels.firstLevel = std::min(limit, levels.lastLevel);
    for (int level = 0; level < levels.firstLevel; ++level)
    {
        // The size is taken before the sides are halved, because it belongs to the level being
        // skipped.
        levels.data += CalculateImageSize(levels.width, levels.height, format);
        levels.width = HalveSide(levels.width);
        levels.height = HalveSide(levels.height);
    }

    levels.uploadBytes = CalculateImageSize(levels.width, levels.height, uploadFormat);
    // Further levels add about a quarter, a sixteenth and so on of the first, which sums to a
    // third.
    if (levels.lastLevel > levels.firstLevel)
        levels.uploadBytes += levels.uploadBytes / 3;

    const int64_t budgetKB = GetTextureUploadBudgetKB(memory);
    const int maxSize = gGraphicsCaps.maxTextureSize;
    levels.uploadWidth = levels.width;
    levels.uploadHeight = levels.height;
    bool reduced = false;
    // Stored and upload size shrink together while stored levels are left; after that they part
    // and the caller has to scale. A single 4096 x 4096 level with a maxTextureSize of 2048 ends
    // with width 4096 and uploadWidth 2048.
    while (levels.uploadWidth > maxSize || levels.uploadHeight > maxSize || levels.uploadBytes / 1024 > budgetKB)
    {
        if (levels.firstLevel < levels.lastLevel)
        {
            levels.data += CalculateImageSize(levels.width, levels.height, format);
            levels.width = HalveSide(levels.width);
            levels.height = HalveSide(levels.height);
            ++levels.firstLevel;
        }
        levels.uploadWidth = HalveSide(levels.uploadWidth);
        levels.uploadHeight = HalveSide(levels.uploadHeight);
        // Halving both sides quarters the bytes, so the chain is estimated rather than measured
        // again.
        levels.uploadBytes /= 4;
        reduced = true;
        // Ends the reduction even if the budget is still exceeded, so that nearly full video
        // memory does not shrink the texture further.
        if (levels.uploadWidth <= 4 && levels.uploadHeight <= 4)
            break;
    }
    return reduced;
}

bool DecompressTextureToRGBA32(int width, int height, TextureFormat format, const uint8_t* data, int usageMode,
                               std::vector<uint8_t>& scratch, int& outRowLength)
{
    const int blockWidth = RoundUpToBlock(width);
    const int blockHeight = RoundUpToBlock(height);
    outRowLength = blockWidth;
    // Resized to the exact byte count, unlike the buffers of AllocConversionBuffer:
    // UploadTexture3DGL derives the height of a decoded slice from this size.
    scratch.resize(static_cast<size_t>(blockWidth) * blockHeight * 4);

    const size_t levelBytes = static_cast<size_t>(CalculateImageSize(width, height, format));
    const bool decodable = GetCompressedBlockBytes(format) != 0;
    const bool decoded = decodable && DecompressBlockImage(format, width, height, data, levelBytes, blockWidth,
                                                           blockHeight, scratch.data());
    // The fill also replaces whatever a decode that failed midway may have written.
    if (!decoded)
    {
        // Something of the right size still goes up, so the texture samples as a plain surface
        // instead of leaving the previous contents or an incomplete texture.
        for (size_t i = 0; i < scratch.size(); i += 4)
        {
            scratch[i + 0] = kUndecodableGrey;
            scratch[i + 1] = kUndecodableGrey;
            scratch[i + 2] = kUndecodableGrey;
            scratch[i + 3] = 255;
        }
        return false;
    }
    if (usageMode == kTexUsageLightmapRGBM)
        DecodeRGBMImage(blockWidth, blockHeight, scratch.data(), blockWidth * 4,
                        GetPixelFormatForTextureFormat(kTexFormatRGBA32));
    return true;
}

bool ConvertTextureImage(const prcore::PixelSurface& source, const prcore::PixelSurface& destination, int blitMode,
                         TextureFormat uploadFormat, int usageMode, std::vector<uint8_t>& scratch)
{
    if (usageMode == kTexUsageNone)
        return false;
    if (uploadFormat == kTexFormatRGBA32 || uploadFormat == kTexFormatARGB32)
    {
        // Both formats have 8-bit alpha, so the multiplier survives the blit and can be applied in
        // the destination itself.
        prcore::BlitSurface(destination, source, blitMode);
        if (usageMode == kTexUsageLightmapRGBM)
            DecodeRGBMImage(destination.width, destination.height, destination.data, destination.pitch,
                            destination.format);
        return true;
    }

    // The decode needs 8-bit alpha: go through RGBA32 at the source's size.
    const int rowBytes = AllocConversionBuffer(source.width, source.height, kTexFormatRGBA32, scratch);
    prcore::PixelSurface decoded;
    prcore::InitSurface(decoded, source.width, source.height, rowBytes,
                        GetPixelFormatForTextureFormat(kTexFormatRGBA32), scratch.data());
    // Scaling waits until the multiplier is applied. Colours 1 and 0 with multipliers 1 and 0
    // average to 0.5 once decoded, but averaging colour and multiplier separately would give 0.5 ·
    // 0.5 = 0.25.
    prcore::BlitSurface(decoded, source, prcore::kBlitModeNoScale);
    if (usageMode == kTexUsageLightmapRGBM)
        DecodeRGBMImage(decoded.width, decoded.height, decoded.data, decoded.pitch, decoded.format);
    prcore::BlitSurface(destination, decoded, blitMode);
    return true;
}

void AdvanceTextureMipLevel(TextureFormat format, const uint8_t*& data, int& width, int& height, int& uploadWidth,
                            int& uploadHeight)
{
    // Must precede the halving, as it needs the stored sides of the level being left. The upload
    // sides have no part in the offset.
    data += CalculateImageSize(width, height, format);
    width = HalveSide(width);
    height = HalveSide(height);
    uploadWidth = HalveSide(uploadWidth);
    uploadHeight = HalveSide(uploadHeight);
}

int AllocConversionBuffer(int width, int height, TextureFormat format, std::vector<uint8_t>& buffer)
{
    // A negative size would become a huge size_t, so it counts as 0. As the buffer does not
    // shrink, its size() may exceed what the current level needs.
    const size_t bytes = static_cast<size_t>(std::max(CalculateImageSize(width, height, format), 0));
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return GetRowBytesFromWidthAndFormat(width, format);
}
