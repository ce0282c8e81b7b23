#pragma once

// The CPU decoder of the 4x4 block formats: DXT1, DXT3, DXT5 and ETC_RGB4 (ETC1). It serves pixel
// reads of compressed textures and uploads to devices that cannot take a format natively. Every
// decoded texel is RGBA32 (bytes r, g, b, a). PVRTC is not decoded.
//
// Block data comes from files and downloads: the decoders are given the byte count of the
// source and the size of the destination, and refuse (with an error) what would not fit either.
// No state; any thread.

#include <cstddef>
#include <cstdint>

// 8 for DXT1 and ETC_RGB4, 16 for DXT3 and DXT5; 0 for every format this decoder cannot read.
int GetCompressedBlockBytes(int format);

// Decodes one block of a format with a nonzero GetCompressedBlockBytes into 4x4 RGBA32 texels:
// row y of the block goes to destination + y * destinationRowBytes. False, with nothing written,
// for any other format.
bool DecodeCompressedBlock(int format, const uint8_t* block, uint8_t* destination, int destinationRowBytes);

// Decodes the (width + 3) / 4 by (height + 3) / 4 blocks of one level, read consecutively from
// the source, block row by block row: block (bx, by) fills texels 4 bx .. 4 bx + 3 of rows
// 4 by .. 4 by + 3 of an RGBA32 destination whose rows are destinationWidth texels long and which
// has destinationHeight rows. A destination smaller than the block-aligned level, a source shorter
// than its blocks, a negative size or a format that is not decoded is refused: false, logged,
// nothing written. A level with no pixels decodes to nothing and succeeds.
bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source, size_t sourceBytes,
                                   int destinationWidth, int destinationHeight, uint8_t* destination);

// The name the device uploads know the same decoder by.
inline bool DecompressBlockImage(int format, int width, int height, const uint8_t* source, size_t sourceBytes,
                                 int destinationWidth, int destinationHeight, uint8_t* destination)
{
    return DecompressNativeTextureFormat(format, width, height, source, sourceBytes, destinationWidth,
                                         destinationHeight, destination);
}
