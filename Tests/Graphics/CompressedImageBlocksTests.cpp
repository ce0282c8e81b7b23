/*
 * Checks the two block routines that copy compressed levels between buffers:
 * CopyCompressedImageBlocks, which places a level's blocks in the top left of a larger level, and
 * ConvertDXT1BlocksToDXT5, which widens 8-byte blocks to 16-byte ones. Destinations are first
 * filled with kUntouched, so a byte that was skipped can be told from one that was copied or
 * zeroed. Sources hold numbered bytes, which show where each copied byte came from. Refused calls
 * must return false, leave the destination as it was and log one entry each.
 */
#include "Runtime/Graphics/CompressedImageBlocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/TestBytes.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Counts from 1, so the buffers of at most 64 bytes used here contain no zero and a copied byte
// cannot pass for zero padding. The count would wrap to 0 at the 256th byte.
std::vector<uint8_t> NumberedBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

TEST(CompressedImageBlocksTest, BlockRowsGoToTheStartOfTheDestinationsBlockRowsAndPaddingIsZero)
{
    // A 4x4 DXT1 level into an 8x8 one with padding: the block, 8 zero bytes, then a block row of
    // 16 zero bytes.
    {
        const std::vector<uint8_t> source = NumberedBytes(8);
        // 8x8 in DXT1 is 2x2 blocks of 8 bytes, so 32 bytes.
        std::vector<uint8_t> destination(32, kUntouched);
        ASSERT_TRUE(CopyCompressedImageBlocks(kTexFormatDXT1, source.data(), source.size(), 4, 4, destination.data(),
                                              destination.size(), 8, 8, true));
        std::vector<uint8_t> expected = source;
        expected.resize(32, 0);
        EXPECT_EQ(expected, destination);
    }

    struct Case
    {
        int format;
        int width, height, destinationWidth, destinationHeight;
        bool zeroPadding;
    };
    // The sizes cover a destination larger both ways, sizes that are not multiples of 4, an exact
    // fit, and an empty source, for which nothing is copied but the whole destination is still
    // zeroed. The first two differ only in padding, which decides whether the leftover blocks
    // become 0 or keep kUntouched.
    const Case cases[] = {
        {kTexFormatDXT5, 8, 8, 16, 12, true},  {kTexFormatDXT5, 8, 8, 16, 12, false},
        {kTexFormatETC_RGB4, 5, 3, 9, 9, true}, {kTexFormatDXT3, 12, 4, 12, 4, false},
        {kTexFormatDXT1, 0, 0, 8, 8, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height << " into "
                                        << c.destinationWidth << "x" << c.destinationHeight
                                        << (c.zeroPadding ? " padded" : ""));
        const int blockBytes = GetCompressedBlockBytes(c.format);
        // A partly covered block is stored whole, so sizes round up: 5x3 takes 2x1 blocks and its
        // 9x9 destination 3x3.
        const int across = (c.width + 3) / 4, down = (c.height + 3) / 4;
        const int destinationAcross = (c.destinationWidth + 3) / 4, destinationDown = (c.destinationHeight + 3) / 4;
        const std::vector<uint8_t> source = NumberedBytes(static_cast<size_t>(across) * down * blockBytes);
        std::vector<uint8_t> destination(static_cast<size_t>(destinationAcross) * destinationDown * blockBytes,
                                         kUntouched);
        ASSERT_TRUE(CopyCompressedImageBlocks(c.format, source.data(), source.size(), c.width, c.height,
                                              destination.data(), destination.size(), c.destinationWidth,
                                              c.destinationHeight, c.zeroPadding));
        for (int row = 0; row < destinationDown; ++row)
        {
            for (int column = 0; column < destinationAcross; ++column)
            {
                for (int i = 0; i < blockBytes; ++i)
                {
                    // The two buffers have different row lengths in blocks. For DXT5 8x8 into
                    // 16x12, block (1, 1) is read from byte (1 * 2 + 1) * 16 = 48 and lands at (1
                    // * 4 + 1) * 16 = 80.
                    const uint8_t got = destination[(static_cast<size_t>(row) * destinationAcross + column) * blockBytes + i];
                    uint8_t expected = c.zeroPadding ? 0 : kUntouched;
                    if (row < down && column < across)
                        expected = source[(static_cast<size_t>(row) * across + column) * blockBytes + i];
                    ASSERT_EQ(expected, got) << "block " << column << ", " << row << " byte " << i;
                }
            }
        }
    }
}

TEST(CompressedImageBlocksTest, DXT1BlocksBecomeOpaqueDXT5BlocksThatDecodeTheSame)
{
    // Two DXT1 blocks of a 6x3 level, with the three-colour rule's transparent black among them.
    const std::vector<uint8_t> source = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x39, 0x4E, 0x93,
                                         0x1F, 0x00, 0x00, 0xF8, 0xFF, 0x00, 0xAA, 0x55};
    std::vector<uint8_t> destination(3 * 16, kUntouched); // rows of 12 pixels: 3 blocks
    ASSERT_TRUE(ConvertDXT1BlocksToDXT5(source.data(), source.size(), 6, 3, destination.data(), destination.size(), 12));
    // A DXT5 block is 8 alpha bytes followed by 8 colour bytes. With all alpha bytes 0xFF both end
    // values are 255 and each index is 7, which also means 255; the colour half is the DXT1 block
    // unchanged.
    for (int block = 0; block < 2; ++block)
    {
        EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), std::vector<uint8_t>(destination.begin() + 16 * block,
                                                                     destination.begin() + 16 * block + 8));
        EXPECT_EQ(std::vector<uint8_t>(source.begin() + 8 * block, source.begin() + 8 * block + 8),
                  std::vector<uint8_t>(destination.begin() + 16 * block + 8, destination.begin() + 16 * block + 16));
    }
    // The level is only two blocks wide, so the third block of the destination row must be left
    // alone.
    EXPECT_EQ(std::vector<uint8_t>(16, kUntouched), std::vector<uint8_t>(destination.begin() + 32, destination.end()));

    std::vector<uint8_t> dxt1(8 * 4 * 4), dxt5(8 * 4 * 4);
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatDXT1, 6, 3, source.data(), source.size(), 8, 4, dxt1.data()));
    // Only the 32 converted bytes are passed, without the untouched third block.
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatDXT5, 6, 3, destination.data(), 32, 8, 4, dxt5.data()));
    // Each fourth byte is alpha and must be 255 even where the DXT1 block had a transparent texel;
    // the colours must agree exactly.
    for (size_t i = 0; i < dxt1.size(); ++i)
        EXPECT_EQ(i % 4 == 3 ? 255 : dxt1[i], dxt5[i]) << "byte " << i;
}

// Levels come from files: a copy that would not fit its buffers or its destination's rows is
// refused before a byte moves (the buffers are exactly as long as given).
TEST(CompressedImageBlocksTest, CopiesThatDoNotFitAreRefusedAndWriteNothing)
{
    struct Case
    {
        const char* name;
        int format;
        int width, height;
        int sourceBytes;
        int destinationWidth, destinationHeight;
        int destinationBytes;
        bool zeroPadding;
    };
    // The short buffers miss by one byte: 8x8 DXT5 needs 64, not 63. In the unpadded case the
    // second block row starts at 24 and its 16 bytes end at 40, beyond 39. The narrower and lower
    // destinations have bytes to spare, so it is their shape in blocks that must be refused.
    const Case cases[] = {
        {"short source", kTexFormatDXT5, 8, 8, 63, 8, 8, 64, false},
        {"short destination", kTexFormatDXT1, 4, 4, 8, 8, 8, 31, true},
        {"short unpadded destination", kTexFormatDXT1, 8, 8, 32, 12, 8, 39, false},
        {"narrower destination", kTexFormatDXT1, 8, 4, 16, 4, 4, 64, true},
        {"lower destination", kTexFormatDXT1, 4, 8, 16, 4, 4, 64, true},
        {"negative size", kTexFormatDXT1, -4, 4, 16, 4, 4, 64, true},
        {"format 0", 0, 4, 4, 64, 4, 4, 64, true},
        {"RGBA32", kTexFormatRGBA32, 4, 4, 64, 4, 4, 64, true},
        {"format 13", 13, 4, 4, 64, 4, 4, 64, true},
        {"format 29", 29, 4, 4, 64, 4, 4, 64, true},
        {"PVRTC", kTexFormatPVRTC_RGB4, 8, 8, 64, 8, 8, 64, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::vector<uint8_t> source = NumberedBytes(static_cast<size_t>(c.sourceBytes));
        std::vector<uint8_t> destination(static_cast<size_t>(c.destinationBytes), kUntouched);
        EXPECT_FALSE(CopyCompressedImageBlocks(c.format, source.data(), source.size(), c.width, c.height,
                                               destination.data(), destination.size(), c.destinationWidth,
                                               c.destinationHeight, c.zeroPadding));
        EXPECT_EQ(std::vector<uint8_t>(destination.size(), kUntouched), destination);
        // Exactly one entry, so a refusal is neither silent nor reported twice.
        EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
    }

    LogCapture log;
    const std::vector<uint8_t> source = NumberedBytes(16);
    std::vector<uint8_t> destination(32, kUntouched);
    // An 8x4 level is two blocks, 16 bytes in and 32 out. Each call breaks one condition: a source
    // one byte short, a destination one byte short, and a destination row 4 pixels wide that holds
    // one block.
    EXPECT_FALSE(ConvertDXT1BlocksToDXT5(source.data(), 15, 8, 4, destination.data(), 32, 8));
    EXPECT_FALSE(ConvertDXT1BlocksToDXT5(source.data(), 16, 8, 4, destination.data(), 31, 8));
    EXPECT_FALSE(ConvertDXT1BlocksToDXT5(source.data(), 16, 8, 4, destination.data(), 32, 4));
    EXPECT_EQ(std::vector<uint8_t>(32, kUntouched), destination);
    EXPECT_EQ(3u, log.GetEntries().size()) << log.Dump();
    // A level of zero width has no blocks to convert and counts as success, not as a refusal.
    EXPECT_TRUE(ConvertDXT1BlocksToDXT5(source.data(), 16, 0, 4, destination.data(), 32, 8));
}
} // namespace
