/*
 * Moves block-compressed texture levels between buffers without decoding them. One function copies
 * blocks into a level of the same or larger size, and the other widens 8-byte DXT1 blocks to
 * 16-byte DXT5 blocks. Both count in rows of 4x4 blocks and check the sizes of both buffers before
 * the first write, so a refused call leaves the destination unchanged. The caller owns the
 * buffers, and source and destination must not overlap.
 */
#include "Runtime/Graphics/CompressedImageBlocks.h"

#include <cstring>

#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Rounds up, since a partly covered block is stored whole: 4 gives 1, 5 gives 2 and 0 gives 0. The
// sum is made in 64 bits, so a side near the int limit does not overflow.
int64_t BlocksOf(int side)
{
    return (int64_t(side) + 3) / 4;
}

// Whether the buffer holds `needed` bytes; logs which one does not.
bool Holds(const uint8_t* buffer, size_t bytes, int64_t needed, const char* what)
{
    // A level that needs no bytes passes even with a null buffer.
    if (needed > 0 && (buffer == nullptr || static_cast<uint64_t>(needed) > bytes))
    {
        ErrorString(FormatString("Compressed %s is too short: %lld bytes needed, %llu given", what,
                                 static_cast<long long>(needed),
                                 static_cast<unsigned long long>(buffer == nullptr ? 0 : bytes)));
        return false;
    }
    return true;
}

// Whether a source level of width x height blocks fits the destination's block rows.
bool FitsDestination(int width, int height, int destinationWidth, int destinationHeight)
{
    // Compares texels, not blocks, so a 7-texel level is refused by a 6-texel one although both
    // are two blocks wide.
    if (width < 0 || height < 0 || destinationWidth < width || destinationHeight < height)
    {
        ErrorString(FormatString("Cannot place compressed blocks of a %dx%d level into a %dx%d level", width, height,
                                 destinationWidth, destinationHeight));
        return false;
    }
    return true;
}
} // namespace

bool CopyCompressedImageBlocks(int format, const uint8_t* source, size_t sourceBytes, int width, int height,
                               uint8_t* destination, size_t destinationBytes, int destinationWidth,
                               int destinationHeight, bool zeroPadding)
{
    const int blockBytes = GetCompressedBlockBytes(format);
    if (blockBytes == 0)
    {
        ErrorString(FormatString("Cannot copy blocks of texture format %d: it has no 4x4 blocks", format));
        return false;
    }
    if (!FitsDestination(width, height, destinationWidth, destinationHeight))
        return false;
    const int64_t sourceRowBytes = BlocksOf(width) * blockBytes;
    const int64_t destinationRowBytes = BlocksOf(destinationWidth) * blockBytes;
    const int64_t sourceRows = BlocksOf(height);
    const int64_t destinationRows = BlocksOf(destinationHeight);
    // Without padding only the block rows the source fills are touched.
    const int64_t writtenRows = zeroPadding ? destinationRows : sourceRows;
    // The last row needs only the bytes written to it. Take 8-byte blocks and a 20x12 level going
    // into 32x16: source rows have 40 bytes and destination rows 64. Without padding this needs 2
    // * 64 + 40 = 168 bytes, with padding 3 * 64 + 64 = 256.
    const int64_t destinationNeeded = writtenRows == 0 ? 0 : (writtenRows - 1) * destinationRowBytes +
                                                                 (zeroPadding ? destinationRowBytes : sourceRowBytes);
    if (!Holds(source, sourceBytes, sourceRowBytes * sourceRows, "source level") ||
        !Holds(destination, destinationBytes, destinationNeeded, "destination level"))
        return false;

    for (int64_t row = 0; row < destinationRows; ++row)
    {
        uint8_t* destinationRow = destination + row * destinationRowBytes;
        if (row < sourceRows)
        {
            std::memcpy(destinationRow, source + row * sourceRowBytes, static_cast<size_t>(sourceRowBytes));
            // Clears the blocks to the right of the copied ones; the length is 0 when both levels
            // are equally many blocks wide.
            if (zeroPadding)
                std::memset(destinationRow + sourceRowBytes, 0, static_cast<size_t>(destinationRowBytes - sourceRowBytes));
        }
        else if (zeroPadding)
        {
            std::memset(destinationRow, 0, static_cast<size_t>(destinationRowBytes));
        }
    }
    return true;
}

bool ConvertDXT1BlocksToDXT5(const uint8_t* source, size_t sourceBytes, int width, int height, uint8_t* destination,
                             size_t destinationBytes, int destinationWidth)
{
    // An empty level counts as done. The test comes before the size check, so negative sides
    // succeed here, while CopyCompressedImageBlocks refuses them.
    if (width <= 0 || height <= 0)
        return true;
    // The height is passed for both levels, so only the width can fail.
    if (!FitsDestination(width, height, destinationWidth, height))
        return false;
    const int64_t blocksAcross = BlocksOf(width);
    const int64_t blockRows = BlocksOf(height);
    const int64_t destinationRowBytes = BlocksOf(destinationWidth) * 16;
    if (!Holds(source, sourceBytes, blocksAcross * blockRows * 8, "DXT1 level") ||
        !Holds(destination, destinationBytes, (blockRows - 1) * destinationRowBytes + blocksAcross * 16, "DXT5 level"))
        return false;

    for (int64_t row = 0; row < blockRows; ++row)
    {
        uint8_t* block = destination + row * destinationRowBytes;
        // The source runs on without gaps, while each destination row starts at its own offset.
        // For a width of 8 going into 16, a row writes 32 bytes, the next starts at 64, and the
        // bytes between are left alone.
        for (int64_t column = 0; column < blocksAcross; ++column, block += 16, source += 8)
        {
            // Two equal alpha end points select the DXT5 mode in which index 7 means 255. With all
            // bits set each texel has index 7, so the block is fully opaque. The DXT1 colour half
            // follows unchanged.
            std::memset(block, 0xff, 8);
            std::memcpy(block + 8, source, 8);
        }
    }
    return true;
}
