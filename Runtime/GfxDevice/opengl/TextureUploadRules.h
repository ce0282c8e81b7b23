#pragma once

// What a texture upload decides before any level reaches the graphics API: whether the data goes
// up compressed or is decoded on the CPU first, which stored levels are skipped (the master
// texture limit, the largest texture side and a share of video memory), how a level is decoded
// or converted, and the step to the next level. Plain functions over the caps and the device's
// memory statistics; no state between calls.
//
// Pixel data comes from files and downloads; the texture layer checks that it holds the chain it
// claims. These functions read only the levels they compute, each of CalculateImageSize bytes.

#include <cstdint>
#include <vector>

#include "External/prcore/PixelSurface.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GfxMemoryStats;

// The last argument of UploadTexture2D.
enum TextureUsageMode
{
    kTexUsageNone = 0,
    // Colour stored divided by a multiplier kept in alpha (RGBM lightmaps).
    kTexUsageLightmapRGBM = 2,
};

// `usageMode` comes back as the mode that still has to be applied on the CPU: RGBM stays only
// where the render code cannot decode it with three texture units. DXT data is decompressed when
// the driver has no S3TC or when RGBM must be decoded first; PVRTC and ETC always are.
void DecideTextureUploadPath(TextureFormat format, int& usageMode, bool& outIsDXT, bool& outDecompress);

// The stored levels an upload sends, and the size it sends the first one at.
struct TextureUploadLevels
{
    const uint8_t* data = nullptr; // the first uploaded stored level
    int width = 0;                 // its stored size
    int height = 0;
    int firstLevel = 0;            // stored levels skipped
    int lastLevel = 0;             // index of the last stored level
    int uploadWidth = 0;           // the size the first level goes up at
    int uploadHeight = 0;
    int64_t uploadBytes = 0;       // of the whole uploaded chain, in the upload format
};

// `levels` comes in with data, width and height of stored level 0. Compressed data lowers the
// master limit until the first level keeps 4 x 4 pixels. Then levels are dropped while the first
// is larger than the caps' maxTextureSize or the chain larger than 40 % of the video memory the
// back buffers and render surfaces leave; once no stored level is left only the upload size
// shrinks (down to 4 x 4). True when the limits reduced anything beyond the master limit.
bool ComputeTextureUploadSize(int masterTextureLimit, TextureFormat format, TextureFormat uploadFormat, int mipCount,
                              bool compressed, const GfxMemoryStats& memory, TextureUploadLevels& levels);

// The video-memory share of ComputeTextureUploadSize, in KB (at least 1).
int GetTextureUploadBudgetKB(const GfxMemoryStats& memory);

// Decodes one level of a DXT or ETC format into RGBA32 pixels in `scratch`. The decoder writes
// whole 4 x 4 blocks, so the rows are 4 * ceil(width / 4) pixels long (`outRowLength`); a level
// narrower than that must be read with that row length, not width * 4 bytes. With RGBM the pixels
// are then decoded in place. A format the decoder refuses (PVRTC) leaves an opaque grey level
// of the same layout and answers false.
bool DecompressTextureToRGBA32(int width, int height, TextureFormat format, const uint8_t* data, int usageMode,
                               std::vector<uint8_t>& scratch, int& outRowLength);

// Converts the source into the destination, decoding RGBM on the way (through an RGBA32 scratch
// image when the destination has no 8-bit alpha to decode in). False, with nothing done, for
// usage mode 0: the caller then blits plainly.
bool ConvertTextureImage(const prcore::PixelSurface& source, const prcore::PixelSurface& destination, int blitMode,
                         TextureFormat uploadFormat, int usageMode, std::vector<uint8_t>& scratch);

// A side of the next level down: half, at least 1.
int HalveSide(int side);

// Steps to the next stored level: the data pointer moves past this one, and every size halves
// (at least 1).
void AdvanceTextureMipLevel(TextureFormat format, const uint8_t*& data, int& width, int& height, int& uploadWidth,
                            int& uploadHeight);

// Sizes the buffer for one level of the format (it only grows, so the largest level's allocation
// serves the smaller ones) and answers the level's row bytes.
int AllocConversionBuffer(int width, int height, TextureFormat format, std::vector<uint8_t>& buffer);
