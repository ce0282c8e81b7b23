#pragma once

// Moving 4x4 blocks of a compressed level into a larger level without decoding them: placing a
// tightly packed level at the start of a bigger one (uploads of sizes a device rounds up), and
// widening DXT1 blocks into DXT5 blocks with an opaque alpha half.
//
// The blocks come from files and downloads: each function is told the bytes of its source and
// destination and refuses, with an error, what would not fit (a destination narrower or lower
// than the source, buffers shorter than their blocks, negative sizes), writing nothing then.
// No state; any thread.

#include <cstddef>
#include <cstdint>

// Copies the (width + 3) / 4 blocks of each of the (height + 3) / 4 block rows of a DXT1, DXT3,
// DXT5 or ETC_RGB4 level to the start of the block rows of a destination level of
// destinationWidth x destinationHeight. With zeroPadding, the rest of every destination block
// row and the block rows below the source's are zeroed; without it they are left alone.
bool CopyCompressedImageBlocks(int format, const uint8_t* source, size_t sourceBytes, int width, int height,
                               uint8_t* destination, size_t destinationBytes, int destinationWidth,
                               int destinationHeight, bool zeroPadding);

// Each 8-byte DXT1 block of a width x height level becomes a 16-byte DXT5 block: an opaque alpha
// block (eight 0xFF bytes) followed by the DXT1 bytes. Destination block rows are
// (destinationWidth + 3) / 4 blocks apart.
bool ConvertDXT1BlocksToDXT5(const uint8_t* source, size_t sourceBytes, int width, int height, uint8_t* destination,
                             size_t destinationBytes, int destinationWidth);
