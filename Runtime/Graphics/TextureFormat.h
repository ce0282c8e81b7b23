#pragma once

// Sizes of texture memory by TextureFormat (GfxDeviceTypes.h): bytes per pixel, rows, levels and
// mip chains. Every texture, image and upload computes its offsets with these, so the rounding
// and the minimum sizes of the compressed formats are exact.
//
// Format codes come from files: every function takes any integer and answers for it without
// reading outside its tables (an unknown code has 0 bytes per pixel and is neither valid,
// compressed nor with alpha). Sizes are 32-bit; a negative side counts as 0, and a size beyond
// 32 bits reads as the largest int: callers that could meet one ask the 64-bit forms first.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// 1..12 and 30..34.
bool IsValidTextureFormat(int format);
// DXT1, DXT3, DXT5 and the PVRTC and ETC formats.
bool IsCompressedTextureFormat(int format);
bool HasAlphaTextureFormat(int format);
// DXT1, DXT3 and DXT5.
bool IsDXTFormat(int format);
// The PVRTC formats and ETC RGB4.
bool IsPVRTCOrETCFormat(int format);

// The 13-entry table of codes 0..12 (0 for the DXT formats); 0 for every other code.
int GetBytesPerPixel(int format);
int GetRowBytesFromWidthAndFormat(int width, int format);
// The edge a compressed level is decoded at when it is smaller (PVRTC 2 bpp 16, 4 bpp 8, DXT and
// ETC 4); 1 for the rest.
int GetMinimumTextureSizeForFormat(int format);
// The bytes every allocation of texture memory carries after its last pixel: one pixel for
// uncompressed formats, none for compressed ones.
int GetTrailingPaddingBytes(int format);

// The smallest power of two not below the value; 0 for 0.
int NextPowerOfTwo(int value);
// A positive power of two (a side, or a count of slices).
bool IsPowerOfTwoSide(int value);
// Levels of a full chain: one more than the highest bit of the largest side (0 for 0 x 0 x 0).
int CalculateMipMapCount3D(int width, int height, int depth);

// Bytes of one level of one slice. Block formats count whole blocks: a 5 x 5 ETC level is four
// blocks, which is what its decoder reads.
int CalculateImageSize(int width, int height, int format);
// Bytes of levels 0 .. levelCount - 1 (level l is max(width >> l, 1) by max(height >> l, 1)); also
// the offset of level `levelCount` in a chain.
int CalculateImageMipMapSize(int width, int height, int format, int levelCount);
int CalculateImageSizeWithMipChain(int width, int height, int format);

// The same sizes without the 32-bit limit, for the checks that refuse a size before anything of
// it is allocated: a byte count past 32 bits must be refused, never saturated and then used.
int64_t CalculateImageSize64(int width, int height, int format);
int64_t CalculateImageMipMapSize64(int width, int height, int format, int levelCount);
