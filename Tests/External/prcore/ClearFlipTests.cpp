// Clearing selected channels to a colour narrowed into the surface's format, and turning rows over.
#include <gtest/gtest.h>

#include <vector>

#include "External/prcore/BlitSurface.h"
#include "Tests/External/prcore/PrcoreTestSupport.h"

using namespace prcoretest;

namespace
{
// Runs clears and flips on small surfaces filled with known pixels and compares the pixels read
// back. The table-driven clear test gives each case a fresh 3x2 surface, clears it once and
// requires the same value from all six pixels; another clear uses a widened pitch to watch the
// bytes between rows. The flip tests give every row distinct values, at odd and even heights, so a
// row left behind or swapped back shows.
struct ClearCase
{
    const char* name;
    PixelFormat format;
    uint32_t before;
    uint32_t colour; // a << 24 | r << 16 | g << 8 | b
    // Bit 0 selects the colour channels and bit 1 alpha, so 3 clears both and 0 changes nothing.
    int mask;
    uint32_t after;
};

TEST(ClearSurface, OnlySelectedChannelsChange)
{
    const uint32_t colour = 0x80ff8000; // a 0x80, r 0xff, g 0x80, b 0
    // Narrowing drops low bits. For RGB565, red 0xff becomes 31, green 0x80 becomes 32 and blue
    // stays 0; 31 << 11 | 32 << 5 is 0xfc00.
    const ClearCase cases[] = {
        {"ARGB4444, colour and alpha", WellKnown(kPixelFormatARGB4444), 0x1234, colour, 3, 0x8f80},
        {"ARGB4444, alpha only: the top nibble", WellKnown(kPixelFormatARGB4444), 0x1234, colour, 2, 0x8234},
        {"ARGB4444, colour only", WellKnown(kPixelFormatARGB4444), 0x1234, colour, 1, 0x1f80},
        {"ARGB4444, nothing selected", WellKnown(kPixelFormatARGB4444), 0x1234, colour, 0, 0x1234},
        {"RGB565 ignores alpha", WellKnown(kPixelFormatRGB565), 0x0000, colour, 3, 0xfc00},
        {"RGB888, three bytes", WellKnown(kPixelFormatRGB888), 0x000000, 0x00123456, 1, 0x123456},
        {"ARGB32 (bytes a, r, g, b), alpha only", kARGB32, 0x04030201, colour, 2, 0x04030280},
        {"I8 white: the luminance sum", WellKnown(kPixelFormatI8), 0x00, 0x00ffffff, 1, 254},
        {"Alpha8 takes the alpha", kAlpha8, 0x00, colour, 3, 0x80},
        {"intensity-alpha, intensity only", kIntensityAlpha16, 0x1111, 0x0000ff00, 1, 0x1195},
    };
    for (const ClearCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSurface surface(3, 2, c.format);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                surface.Set(x, y, c.before);
        ClearSurface(surface.Surface(), c.colour, c.mask);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(c.after, surface.Get(x, y)) << std::hex << "got 0x" << surface.Get(x, y);
    }
}

TEST(ClearSurface, PaddingBetweenRowsIsLeftAlone)
{
    TestSurface surface(2, 2, WellKnown(kPixelFormatRGB565), 6);
    surface.Fill(0xaa);
    ClearSurface(surface.Surface(), 0xff000000, 1);
    EXPECT_EQ(0u, surface.Get(1, 0));
    // Two 2-byte pixels in a pitch of 6 leave bytes 4 and 5 as the padding after row 0.
    EXPECT_EQ(0xaa, surface.Bytes()[4]);
    EXPECT_EQ(0xaa, surface.Bytes()[5]);
    EXPECT_EQ(0u, surface.Get(1, 1));
}

TEST(FlipSurface, RowsSwapAndAnOddMiddleRowStays)
{
    // The formats cover pixel sizes of 1, 2, 3 and 4 bytes.
    for (const PixelFormat& format : {WellKnown(kPixelFormatI8), WellKnown(kPixelFormatRGB565), kRGB24, kRGBA32})
    {
        SCOPED_TRACE(format.GetBits());
        TestSurface surface(2, 3, format);
        surface.SetRow(0, {1, 2});
        surface.SetRow(1, {3, 4});
        surface.SetRow(2, {5, 6});
        FlipSurface(surface.Surface());
        EXPECT_EQ((std::vector<uint32_t>{5, 6}), surface.GetRow(0));
        EXPECT_EQ((std::vector<uint32_t>{3, 4}), surface.GetRow(1));
        EXPECT_EQ((std::vector<uint32_t>{1, 2}), surface.GetRow(2));
    }
}

TEST(FlipSurface, EvenHeightsAndFloatPixelsSwapWhole)
{
    // At height 2 there is no middle row, and each pixel is 16 bytes.
    TestSurface surface(1, 2, kARGBFloat);
    surface.SetFloats(0, 0, {1, 2, 3, 4});
    surface.SetFloats(0, 1, {5, 6, 7, 8});
    FlipSurface(surface.Surface());
    EXPECT_EQ((std::vector<float>{5, 6, 7, 8}), surface.GetFloats(0, 0));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), surface.GetFloats(0, 1));
}
} // namespace
