/*
 * Exercises pixel images through gtest: allocation, reformatting, sub-images, blits, clears,
 * flips, border padding and the mapping from texture formats to blitter layouts. The tests share
 * no state: they build their own images, write known bytes through GetRowPtr or GetImageData, run
 * an operation and compare the raw bytes or pointers afterwards. Larger sets of inputs sit in
 * local tables of cases, with SCOPED_TRACE naming the case that failed. Where a refusal must also
 * be reported, a LogCapture counts the entries. Pointer comparisons show whether an image kept its
 * block or a view still points into its parent.
 */
#include "Runtime/Graphics/Image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Steps through the rows with GetRowPtr instead of treating the pixels as one block, so the row
// stride is respected. An image without rows passes trivially, which is why callers first check
// that the allocation succeeded.
bool AllBytesAre(const Image& image, uint8_t value)
{
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const uint8_t* row = image.GetRowPtr(y);
        for (int i = 0; i < image.GetRowBytes(); ++i)
        {
            if (row[i] != value)
                return false;
        }
    }
    return true;
}

TEST(ImageTest, AllocationGivesPackedRowsOfBlackPixelsOnlyForSizesAndFormatsThatCanHoldThem)
{
    struct Case
    {
        int width;
        int height;
        TextureFormat format;
        int expectedRowBytes; // 0: the image stays empty
    };
    // Rows are packed with no rounding up: 5 RGB24 pixels give 5 * 3 = 15 bytes, not 16, and 2
    // ARGBFloat pixels give 2 * 16 = 32. The last size needs 65536 * 32768 * 4 = 2^33 bytes, whose
    // low 32 bits are all zero, so 32-bit arithmetic would see a size of 0.
    const Case cases[] = {
        {4, 3, kTexFormatRGBA32, 16},
        {5, 2, kTexFormatRGB24, 15},
        {3, 1, kTexFormatAlpha8, 3},
        {2, 2, kTexFormatARGBFloat, 32},
        {0, 3, kTexFormatRGBA32, 0},
        {3, -1, kTexFormatRGBA32, 0},
        {4, 4, kTexFormatDXT1, 0},
        {4, 4, kTexFormatAlphaLum16, 0},
        {4, 4, kTexFormatPVRTC_RGB2, 0},
        // Byte counts beyond int arithmetic: refused, never wrapped into a small block.
        {100000, 100000, kTexFormatRGBA32, 0},
        {INT_MAX, 1, kTexFormatRGB24, 0},
        {65536, 32768, kTexFormatRGBA32, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        Image image;
        const bool allocated = image.AllocateImage(c.width, c.height, c.format);
        EXPECT_EQ(c.expectedRowBytes != 0, allocated);
        EXPECT_EQ(!allocated, image.IsEmpty());
        // The requested format is recorded even when the allocation is refused, so this check
        // comes before the early continue.
        EXPECT_EQ(c.format, image.GetFormat());
        if (!allocated)
            continue;
        EXPECT_EQ(c.width, image.GetWidth());
        EXPECT_EQ(c.height, image.GetHeight());
        EXPECT_EQ(c.expectedRowBytes, image.GetRowBytes());
        EXPECT_TRUE(AllBytesAre(image, 0));
    }
}

// A device that reports a read-back as done without writing (the null device) leaves the picture
// as allocated: it must be black, not what the memory held before.
TEST(ImageTest, ReallocatedPixelsAreBlackWhateverTheMemoryHeldBefore)
{
    // Several rounds give the allocator the chance to hand back a block that an earlier round
    // filled and freed.
    for (int round = 0; round < 4; ++round)
    {
        Image used(64, 64, kTexFormatRGBA32);
        ASSERT_FALSE(used.IsEmpty());
        // A non-zero pattern in all 64 * 4 * 64 = 16384 bytes makes any byte that is not cleared
        // visible.
        std::memset(used.GetImageData(), 0xAB, used.GetRowBytes() * used.GetHeight());
        // Asks for the size and format the image already has, so an implementation that reuses its
        // block must still clear it.
        ASSERT_TRUE(used.AllocateImage(64, 64, kTexFormatRGBA32));
        EXPECT_TRUE(AllBytesAre(used, 0)) << "round " << round;
    }
}

TEST(ImageTest, ReferenceKeepsItsPointerOnlyForAnImageThatCanHoldPixels)
{
    uint8_t pixels[64] = {};
    // The arguments are width, height, bytes per row, format and pixels. Four rows of 16 bytes
    // fill the 64-byte array exactly.
    EXPECT_EQ(pixels, ImageReference(4, 4, 16, kTexFormatRGBA32, pixels).GetImageData());
    EXPECT_TRUE(ImageReference(0, 4, 16, kTexFormatRGBA32, pixels).IsEmpty());
    EXPECT_TRUE(ImageReference(4, 0, 16, kTexFormatRGBA32, pixels).IsEmpty());
    EXPECT_TRUE(ImageReference(4, 4, 8, kTexFormatDXT5, pixels).IsEmpty());
    // Like a refused allocation, a reference that drops its pointer still reports the format it
    // was given.
    const ImageReference empty(4, 4, 8, kTexFormatDXT5, pixels);
    EXPECT_EQ(kTexFormatDXT5, empty.GetFormat());
}

TEST(ImageTest, ReformatFromRGBA32ToRGB24DropsAlphaAndKeepsEveryPixelInPlace)
{
    Image image(3, 2, kTexFormatRGBA32);
    for (int y = 0; y < 2; ++y)
    {
        uint8_t* pixel = image.GetRowPtr(y);
        for (int x = 0; x < 3; ++x, pixel += 4)
        {
            // Red is different for each of the six pixels, for example 21 at (2, 1), so a pixel
            // that moved is noticed. Green depends on the column alone and blue on the row alone,
            // which shows the direction of a mix-up.
            pixel[0] = static_cast<uint8_t>(10 * x + y);
            pixel[1] = static_cast<uint8_t>(100 + x);
            pixel[2] = static_cast<uint8_t>(200 + y);
            // 77 equals none of the colour values written here, so an alpha byte left among the
            // RGB24 bytes fails the comparison below.
            pixel[3] = 77;
        }
    }

    ASSERT_TRUE(image.ReformatImage(3, 2, kTexFormatRGB24));
    EXPECT_EQ(kTexFormatRGB24, image.GetFormat());
    // The rows are packed again for the new format: 3 * 3 = 9 bytes, down from 3 * 4 = 12.
    EXPECT_EQ(9, image.GetRowBytes());
    for (int y = 0; y < 2; ++y)
    {
        const uint8_t* pixel = image.GetRowPtr(y);
        for (int x = 0; x < 3; ++x, pixel += 3)
        {
            EXPECT_EQ(10 * x + y, pixel[0]);
            EXPECT_EQ(100 + x, pixel[1]);
            EXPECT_EQ(200 + y, pixel[2]);
        }
    }
}

TEST(ImageTest, ReformatThatCannotBeDoneSaysSoAndLeavesTheImageAsItWas)
{
    LogCapture log;
    Image image(2, 2, kTexFormatRGB24);
    // A marker in the first byte: together with the saved pointer it shows that both the block and
    // its content survive the refused calls.
    image.GetImageData()[0] = 42;
    const uint8_t* before = image.GetImageData();

    // Already in that size and format: nothing to do.
    EXPECT_TRUE(image.ReformatImage(2, 2, kTexFormatRGB24));
    EXPECT_EQ(before, image.GetImageData());
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();

    // Sizes and formats that cannot hold pixels: the pixels there are are kept.
    struct Case
    {
        int width;
        int height;
        TextureFormat format;
    };
    // Each entry breaks one condition: a format that cannot be reformatted into, a zero or
    // negative dimension, or a byte count too large for an int. The format values 0 and 13 are
    // also among those that map to no pixel layout in the last test.
    const Case refused[] = {{2, 2, kTexFormatDXT1},       {2, 2, kTexFormatAlphaLum16}, {2, 2, TextureFormat(0)},
                            {2, 2, TextureFormat(13)},    {0, 2, kTexFormatRGBA32},     {2, -1, kTexFormatRGBA32},
                            {2, 2, kTexFormatETC_RGB4},   {100000, 100000, kTexFormatRGBA32}};
    for (const Case& c : refused)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        // Cleared for each case, so that the count below stands for exactly one message per
        // refusal.
        log.Clear();
        EXPECT_FALSE(image.ReformatImage(c.width, c.height, c.format));
        EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
        EXPECT_EQ(kTexFormatRGB24, image.GetFormat());
        EXPECT_EQ(2, image.GetWidth());
        EXPECT_EQ(before, image.GetImageData());
        EXPECT_EQ(42, image.GetImageData()[0]);
    }

    // An empty image has no pixels to convert, so the call fails even though the size and format
    // are usable.
    Image empty;
    EXPECT_FALSE(empty.ReformatImage(2, 2, kTexFormatRGB24));
}

// One RGBA32 pixel (0x12, 0x34, 0x56, 0x78) converted into each format: the bytes each layout
// stores, read back as one little-endian value per pixel where the layout is a packed word.
TEST(ImageTest, ReformatConvertsIntoEveryFormatsLayout)
{
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> bytes;
    };
    // Worked out: 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, which pack to 0x1000 | 0x01A0
    // | 0x000A = 0x11AA, stored as the bytes 0xAA, 0x11.
    const uint16_t rgb565 = (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3);
    // Narrow channels keep their top bits. For ARGB4444 these are 7, 1, 3 and 5 for alpha, red,
    // green and blue, packed to 0x7135 and stored low byte first as 0x35, 0x71.
    const Case cases[] = {
        {kTexFormatAlpha8, {0x78}},
        {kTexFormatARGB4444, {0x35, 0x71}},
        {kTexFormatRGB24, {0x12, 0x34, 0x56}},
        {kTexFormatBGR24, {0x12, 0x34, 0x56}},
        {kTexFormatRGBA32, {0x12, 0x34, 0x56, 0x78}},
        {kTexFormatARGB32, {0x78, 0x12, 0x34, 0x56}},
        {kTexFormatRGB565, {static_cast<uint8_t>(rgb565), static_cast<uint8_t>(rgb565 >> 8)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // Three pixels by two rows, so that a wrong pixel step or row stride shows up and not just
        // a wrong channel order.
        Image image(3, 2, kTexFormatRGBA32);
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 3; ++x)
            {
                const uint8_t pixel[4] = {0x12, 0x34, 0x56, 0x78};
                std::memcpy(image.GetRowPtr(y) + 4 * x, pixel, 4);
            }
        }
        ASSERT_TRUE(image.ReformatImage(3, 2, c.format));
        EXPECT_EQ(c.format, image.GetFormat());
        EXPECT_EQ(3 * static_cast<int>(c.bytes.size()), image.GetRowBytes());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(c.bytes, std::vector<uint8_t>(image.GetRowPtr(y) + x * c.bytes.size(),
                                                        image.GetRowPtr(y) + (x + 1) * c.bytes.size()))
                    << x << ", " << y;
    }

    // Float channels: alpha first, then red, green, blue; and back to bytes unchanged.
    Image image(1, 1, kTexFormatRGBA32);
    const uint8_t pixel[4] = {0x12, 0x34, 0x56, 0x78};
    std::memcpy(image.GetImageData(), pixel, 4);
    ASSERT_TRUE(image.ReformatImage(1, 1, kTexFormatARGBFloat));
    float channels[4];
    std::memcpy(channels, image.GetImageData(), sizeof(channels));
    // A byte converts to its value divided by 255, so the alpha 0x78 = 120 becomes about 0.4706.
    EXPECT_FLOAT_EQ(0x78 / 255.0f, channels[0]);
    EXPECT_FLOAT_EQ(0x12 / 255.0f, channels[1]);
    EXPECT_FLOAT_EQ(0x34 / 255.0f, channels[2]);
    EXPECT_FLOAT_EQ(0x56 / 255.0f, channels[3]);
    // The way back must give the same bytes, so a float that lands slightly beside a whole step
    // must not slip to the neighbouring value.
    ASSERT_TRUE(image.ReformatImage(1, 1, kTexFormatRGBA32));
    EXPECT_EQ(0, std::memcmp(pixel, image.GetImageData(), 4));
}

// A 2x2 picture of four grey levels reformatted to 4x4 in the three modes.
TEST(ImageTest, ReformatScalesOnlyInTheScalingModes)
{
    const uint8_t greys[4] = {0, 80, 160, 240}; // (0,0), (1,0), (0,1), (1,1)
    // Index i goes to column i % 2 of row i / 2. An ASSERT that fails in here returns from the
    // lambda alone, not from the test that called it.
    auto fill = [&](Image& image) {
        ASSERT_TRUE(image.AllocateImage(2, 2, kTexFormatAlpha8));
        for (int i = 0; i < 4; ++i)
            image.GetRowPtr(i / 2)[i % 2] = greys[i];
    };
    {
        Image image;
        fill(image);
        // Doubling the size turns each source pixel into a 2x2 block: target (3, 1) reads greys[(1
        // / 2) * 2 + 3 / 2] = greys[1] = 80.
        ASSERT_TRUE(image.ReformatImage(4, 4, kTexFormatAlpha8, kImageBlitNearest));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(greys[(y / 2) * 2 + x / 2], image.GetRowPtr(y)[x]) << "nearest " << x << ", " << y;
    }
    {
        Image image;
        fill(image);
        ASSERT_TRUE(image.ReformatImage(4, 4, kTexFormatAlpha8, kImageBlitFiltered));
        // The corners keep their pixels (the far one within the blitter's truncating 16.16
        // steps); between them the values lie between their neighbours'.
        EXPECT_EQ(0, image.GetRowPtr(0)[0]);
        EXPECT_NEAR(240, image.GetRowPtr(3)[3], 2);
        // Pixel (1, 0) lies between the greys 0 and 80. The strict bounds tell filtering from
        // nearest sampling, which gives exactly 0 here.
        const int between = image.GetRowPtr(0)[1];
        EXPECT_GT(between, 0);
        EXPECT_LT(between, 80);
    }
    {
        Image image;
        fill(image);
        // Copy mode does not scale: the 2x2 pixels stay in the corner at (0, 0) and the rest of
        // the larger image is 0.
        ASSERT_TRUE(image.ReformatImage(4, 4, kTexFormatAlpha8, kImageBlitCopy));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(x < 2 && y < 2 ? greys[y * 2 + x] : 0, image.GetRowPtr(y)[x]) << "copy " << x << ", " << y;
    }
    {
        // IfChanged: the same size and format with another mode is no change at all.
        Image image;
        fill(image);
        const uint8_t* before = image.GetImageData();
        EXPECT_TRUE(image.ReformatImageIfChanged(2, 2, kTexFormatAlpha8, kImageBlitFiltered));
        EXPECT_EQ(before, image.GetImageData());
        // A real change of size does go through, so the function does not simply return true.
        EXPECT_TRUE(image.ReformatImageIfChanged(1, 1, kTexFormatAlpha8, kImageBlitNearest));
        EXPECT_EQ(1, image.GetWidth());
    }
}

TEST(ImageTest, SubImagesClampTheirOriginAndMeasureFromIt)
{
    Image image(4, 4, kTexFormatRGB24);
    struct Case
    {
        int x, y, width, height;
        int expectedX, expectedY, expectedWidth, expectedHeight; // width 0: empty
    };
    // The size is cut to what remains after the origin: from (2, 3) a 10x10 request leaves 4 - 2 =
    // 2 columns and 4 - 3 = 1 row. INT_MAX as x with a width of 1 would overflow an int if the two
    // were added. An origin at or past the right edge, or a negative size, gives an empty view.
    const Case cases[] = {
        {1, 1, 2, 2, 1, 1, 2, 2},
        // Starting left of the image: x clamps to 0 first, the width is measured from there.
        {-5, 0, 6, 2, 0, 0, 4, 2},
        {2, 3, 10, 10, 2, 3, 2, 1},
        {0, 0, INT_MAX, INT_MAX, 0, 0, 4, 4},
        {INT_MAX, 0, 1, 1, 0, 0, 0, 0},
        {4, 0, 1, 1, 0, 0, 0, 0},
        {0, -3, 2, 3, 0, 0, 2, 3},
        {0, -3, 2, -1, 0, 0, 0, 0},
        {1, 1, -1, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.width << ", " << c.height);
        const ImageReference sub = image.GetSubImage(c.x, c.y, c.width, c.height);
        // The view carries its parent's format even when it is empty, so this is checked before
        // the cases part.
        EXPECT_EQ(kTexFormatRGB24, sub.GetFormat());
        if (c.expectedWidth == 0)
        {
            EXPECT_TRUE(sub.IsEmpty());
            EXPECT_EQ(0, sub.GetWidth());
            continue;
        }
        // The view points into the parent's own pixels: for origin (1, 1) that is row 1 plus 3
        // bytes.
        EXPECT_EQ(image.GetRowPtr(c.expectedY) + 3 * c.expectedX, sub.GetImageData());
        EXPECT_EQ(c.expectedWidth, sub.GetWidth());
        EXPECT_EQ(c.expectedHeight, sub.GetHeight());
        // The stride stays that of the parent, 4 * 3 = 12 bytes, even where the view is 2 pixels
        // or 6 bytes wide. Code that treats a view's pixels as one packed block would run into its
        // neighbours.
        EXPECT_EQ(12, sub.GetRowBytes());
    }
    const ImageReference ofEmpty = Image().GetSubImage(0, 0, 1, 1);
    EXPECT_TRUE(ofEmpty.IsEmpty());
}

// Blits, clears and flips of a view inside a larger image keep to the view's rows.
TEST(ImageTest, BlitsClearsAndFlipsOfASubImageTouchOnlyItsPixels)
{
    Image image(4, 4, kTexFormatRGBA32);
    std::memset(image.GetImageData(), 0x11, 64);
    Image source(2, 2, kTexFormatRGB24);
    // The 12 bytes get the values 100 to 111, which differ from both the 0x11 background and the
    // opaque alpha 255.
    for (int i = 0; i < 12; ++i)
        source.GetImageData()[i] = static_cast<uint8_t>(100 + i);

    ImageReference view = image.GetSubImage(1, 1, 2, 2);
    // Writes through the view into image and converts on the way, since the source has 3 bytes per
    // pixel and the target has 4.
    view.BlitImage(source, kImageBlitCopy);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const uint8_t* pixel = image.GetRowPtr(y) + 4 * x;
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            if (!inside)
            {
                EXPECT_EQ(0x11111111u, uint32_t(pixel[0]) | pixel[1] << 8 | pixel[2] << 16 | uint32_t(pixel[3]) << 24);
                continue;
            }
            // The view's origin is subtracted to find the source pixel: image pixel (2, 1) comes
            // from source pixel (1, 0), which holds 103, 104, 105.
            const uint8_t* from = source.GetRowPtr(y - 1) + 3 * (x - 1);
            EXPECT_EQ(from[0], pixel[0]);
            EXPECT_EQ(from[1], pixel[1]);
            EXPECT_EQ(from[2], pixel[2]);
            EXPECT_EQ(255, pixel[3]) << "RGB has no alpha: opaque";
        }
    }

    view.FlipImageY();
    // Byte 4 of a row is the red of column 1, the view's first column. After the flip, image row 1
    // holds 106 from source row 1 and row 2 holds 100 from source row 0, while rows 0 and 3 keep
    // the background.
    EXPECT_EQ(source.GetRowPtr(1)[0], image.GetRowPtr(1)[4]);
    EXPECT_EQ(source.GetRowPtr(0)[0], image.GetRowPtr(2)[4]);
    EXPECT_EQ(0x11, image.GetRowPtr(0)[4]);
    EXPECT_EQ(0x11, image.GetRowPtr(3)[4]);

    // Nearest scaling of the 2x2 source over a 3x1 view; nothing outside the view changes.
    ImageReference row = image.GetSubImage(0, 3, 3, 1);
    row.BlitImage(source, kImageBlitNearest);
    // Byte 12 belongs to column 3, just right of the three-column view. The next check looks at
    // the pixel directly above the view.
    EXPECT_EQ(0x11, image.GetRowPtr(3)[12]);
    EXPECT_EQ(0x11, image.GetRowPtr(2)[0]);
    EXPECT_NE(0x11, image.GetRowPtr(3)[0]);

    // Blits from or into empty images do nothing.
    Image before(4, 4, kTexFormatRGBA32);
    // Takes a snapshot of image, against which the two blits that follow must leave no difference.
    before.BlitImage(image, kImageBlitCopy);
    view.BlitImage(Image(), kImageBlitCopy);
    Image().BlitImage(image, kImageBlitNearest);
    EXPECT_EQ(0, std::memcmp(before.GetImageData(), image.GetImageData(), 64));
}

TEST(ImageTest, ClearSetsOnlyTheChannelsTheMaskSelects)
{
    struct Case
    {
        int mask;
        std::vector<uint8_t> pixel; // ARGB32 bytes after clearing 0x11 bytes
    };
    // ARGB32 stores alpha in the first byte, so the clear colour is laid out as 0xC0, 0x20, 0x40,
    // 0x80. Channels outside the mask must still hold 0x11.
    const Case cases[] = {
        {kImageClearAlpha, {0xC0, 0x11, 0x11, 0x11}},
        {kImageClearColor, {0x11, 0x20, 0x40, 0x80}},
        {kImageClearAll, {0xC0, 0x20, 0x40, 0x80}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        Image image(3, 2, kTexFormatARGB32);
        std::memset(image.GetImageData(), 0x11, 24);
        image.ClearImage(ColorRGBA32(0x20, 0x40, 0x80, 0xC0), c.mask);
        // One running index over 3 * 2 pixels works because the image owns packed rows. With a
        // view it would have to go row by row.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(c.pixel, std::vector<uint8_t>(image.GetImageData() + 4 * i, image.GetImageData() + 4 * i + 4));
    }
}

TEST(ImageTest, PadBorderRepeatsTheLastUsedColumnAndRow)
{
    Image image(4, 3, kTexFormatAlpha8);
    // Used 2x2: 1 2 / 3 4 (row 0 first); the rest holds 9s.
    const uint8_t start[12] = {1, 2, 9, 9, 3, 4, 9, 9, 9, 9, 9, 9};
    std::memcpy(image.GetImageData(), start, 12);
    image.PadImageBorder(2, 2);
    // Columns 2 and 3 repeat the last used pixel of their row, and row 2 repeats the whole padded
    // row 1. The area beyond both edges therefore holds 4, the last used pixel.
    const uint8_t padded[12] = {1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4};
    EXPECT_EQ(0, std::memcmp(padded, image.GetImageData(), 12));

    LogCapture log;
    // The used size must be at least 1 and no larger than the image. Zero columns, 5 of 4 columns
    // and 4 of 3 rows are each refused with one log entry and leave the pixels alone.
    image.PadImageBorder(0, 2);
    image.PadImageBorder(5, 2);
    image.PadImageBorder(2, 4);
    EXPECT_EQ(0, std::memcmp(padded, image.GetImageData(), 12));
    EXPECT_EQ(3u, log.GetEntries().size()) << log.Dump();
}

TEST(ImageTest, TextureFormatsMapToTheBlittersLayouts)
{
    struct Case
    {
        int format;
        uint32_t bits, red, green, blue, alpha;
        bool isFloat, intensity;
    };
    // For byte formats the masks apply to the pixel read as a little-endian word, so the first
    // byte in memory is 0x000000ff: red in RGBA32, alpha in ARGB32. For ARGBFloat they are not bit
    // ranges but one bit per channel position, with alpha at 0 and red, green and blue at 1 to 3,
    // the order in which the float conversion above stores them.
    const Case cases[] = {
        {kTexFormatAlpha8, 8, 0, 0, 0, 0xff, false, true},
        {kTexFormatARGB4444, 16, 0x0f00, 0x00f0, 0x000f, 0xf000, false, false},
        {kTexFormatRGB24, 24, 0x0000ff, 0x00ff00, 0xff0000, 0, false, false},
        {kTexFormatBGR24, 24, 0x0000ff, 0x00ff00, 0xff0000, 0, false, false},
        {kTexFormatRGBA32, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, false, false},
        {kTexFormatARGB32, 32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff, false, false},
        {kTexFormatARGBFloat, 128, 1u << 1, 1u << 2, 1u << 3, 1u << 0, true, false},
        {kTexFormatRGB565, 16, 0xf800, 0x07e0, 0x001f, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const prcore::PixelFormat format = GetPixelFormatForTextureFormat(c.format);
        EXPECT_EQ(c.bits, format.GetBits());
        EXPECT_EQ(c.alpha, format.GetAlphaMask());
        EXPECT_EQ(c.isFloat, format.IsFloat());
        EXPECT_EQ(c.intensity, format.IsIntensity());
        // Alpha8 counts as an intensity format with an alpha mask but an empty intensity mask. Its
        // colour columns in the table are not compared.
        if (c.intensity)
        {
            EXPECT_EQ(0u, format.GetIntensityMask());
            continue;
        }
        EXPECT_EQ(c.red, format.GetRedMask());
        EXPECT_EQ(c.green, format.GetGreenMask());
        EXPECT_EQ(c.blue, format.GetBlueMask());
    }
    // Numbers without a blitter layout, including 0 and a negative one, give a pixel format of
    // type 0, which callers can test for.
    for (int format : {0, 9, 10, 12, 13, 29, 30, 34, -1})
        EXPECT_EQ(0u, GetPixelFormatForTextureFormat(format).GetType()) << "format " << format;
}
} // namespace
