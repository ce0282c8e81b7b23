// Float surfaces: conversion to and from bytes, bilinear scaling among floats in every mode, the
// refusal of mixed float formats, and float surfaces that are views into wider images.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "External/prcore/BlitSurface.h"
#include "External/prcore/FloatBlitter.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/prcore/PrcoreTestSupport.h"

using namespace prcoretest;

namespace
{
// Exercises blits where at least one side holds float channels, plus clears of float surfaces.
// Same-size blits pin the conversion rules in each direction, with out-of-range and NaN input;
// scaled blits show that floats are filtered even in nearest mode, and that a refused format pair
// logs one error and leaves the destination untouched. Expected floats are compared exactly, so
// most inputs are chosen to give results without rounding doubt. Float pixels list alpha first,
// except in the three-float format, which has none.
TEST(FloatBlitter, FloatsBecomeClampedRoundedBytes)
{
    TestSurface in(1, 1, kARGBFloat);
    in.SetFloats(0, 0, {0.5f, 2.0f, -1.0f, 0.25f}); // alpha, red, green, blue
    TestSurface out(1, 1, kARGB32);
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNoScale);
    const uint8_t* bytes = out.PixelAt(0, 0);
    // Each value is clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and becomes 128,
    // while 0.25 gives 63.75 and becomes 64.
    EXPECT_EQ((std::vector<int>{128, 255, 0, 64}), (std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}));
}

TEST(FloatBlitter, BytesBecomeFloats)
{
    TestSurface in(1, 1, kARGB32);
    const uint8_t argb[4] = {255, 128, 0, 255};
    std::memcpy(in.PixelAt(0, 0), argb, 4);
    TestSurface out(1, 1, kARGBFloat);
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNoScale);
    // The comparison is exact, so a byte must become the float nearest to its value over 255, as
    // the division here yields.
    EXPECT_EQ((std::vector<float>{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}), out.GetFloats(0, 0));
}

TEST(FloatBlitter, ChannelsTheFloatFormatLacksAreOpaqueOrOne)
{
    // Into bytes an absent channel stays 255; between float formats it is written as 1.0.
    TestSurface rgb(1, 1, kRGBFloat);
    rgb.SetFloats(0, 0, {0.0f, 1.0f, 0.5f});
    TestSurface bytes(1, 1, kARGB32);
    BlitSurface(bytes.Surface(), rgb.Surface(), kBlitModeNoScale);
    // The bytes are ff, 00, ff, 80 for a, r, g, b: alpha keeps the opaque fill and blue 0.5 rounds
    // to 0x80.
    EXPECT_EQ(0x80ff00ffu, bytes.Get(0, 0));
    TestSurface argb(1, 1, kARGBFloat);
    BlitSurface(argb.Surface(), rgb.Surface(), kBlitModeNoScale);
    EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 1.0f, 0.5f}), argb.GetFloats(0, 0));
}

TEST(FloatBlitter, HalvingAveragesEachBlockExactly)
{
    TestSurface in(4, 4, kARGBFloat);
    // The channels vary linearly, with the square of x, with the square of y, and in eighths, so a
    // wrong weight or a wrong neighbour changes at least one mean. All the values and their
    // quarters are exact in a float.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            in.SetFloats(x, y, {float(x + 4 * y), float(x * x), -float(y * y), 0.125f * float(x + y)});
    for (int mode : {kBlitModeNearest, kBlitModeFiltered})
    {
        SCOPED_TRACE(mode);
        TestSurface out(2, 2, kARGBFloat);
        BlitSurface(out.Surface(), in.Surface(), mode);
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 2; ++x)
            {
                // At half size each output centre falls on the corner shared by four source
                // pixels, so bilinear weights are a quarter each. In channel 0, output (0, 0)
                // averages 0, 1, 4 and 5 to 2.5.
                std::vector<float> mean(4, 0.0f);
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        for (int c = 0; c < 4; ++c)
                            mean[c] += 0.25f * in.GetFloat(2 * x + dx, 2 * y + dy, c);
                EXPECT_EQ(mean, out.GetFloats(x, y)) << x << ", " << y;
            }
        }
    }
}

TEST(FloatBlitter, NearestModeScalesFloatsLikeTheFilter)
{
    TestSurface in(3, 2, kARGBFloat);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            in.SetFloats(x, y, {0.1f * x, 0.3f * y, 0.7f, 0.05f * (x + y)});
    // Float to float, float to bytes and bytes to float.
    TestSurface nearest(5, 3, kARGBFloat), filtered(5, 3, kARGBFloat);
    BlitSurface(nearest.Surface(), in.Surface(), kBlitModeNearest);
    BlitSurface(filtered.Surface(), in.Surface(), kBlitModeFiltered);
    EXPECT_EQ(filtered.Snapshot(), nearest.Snapshot());
    // Without this check, an output of one constant value would satisfy the comparison above.
    EXPECT_NE(filtered.GetFloats(1, 1), filtered.GetFloats(0, 0));

    TestSurface nearestBytes(5, 3, kRGBA32), filteredBytes(5, 3, kRGBA32);
    BlitSurface(nearestBytes.Surface(), in.Surface(), kBlitModeNearest);
    BlitSurface(filteredBytes.Surface(), in.Surface(), kBlitModeFiltered);
    EXPECT_EQ(filteredBytes.Snapshot(), nearestBytes.Snapshot());

    TestSurface nearestFloats(9, 4, kARGBFloat), filteredFloats(9, 4, kARGBFloat);
    BlitSurface(nearestFloats.Surface(), filteredBytes.Surface(), kBlitModeNearest);
    BlitSurface(filteredFloats.Surface(), filteredBytes.Surface(), kBlitModeFiltered);
    EXPECT_EQ(filteredFloats.Snapshot(), nearestFloats.Snapshot());
}

TEST(FloatBlitter, BytesScaledIntoFloatsAreFilteredAsFloats)
{
    TestSurface in(2, 1, kRGBA32);
    in.SetRow(0, {0x00000000, 0xff0000ff});
    TestSurface out(3, 1, kARGBFloat);
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNearest);
    // The middle output pixel has its centre at 1.5 * 2 / 3 = 1.0, midway between the two source
    // centres. Exactly 0.5 shows that blending happens after conversion to floats, as no byte
    // value over 255 equals 0.5.
    EXPECT_EQ((std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}), out.GetFloats(1, 0));
    // This centre lies at about 1.67, beyond the last source centre at 1.5, so the edge pixel is
    // taken unblended.
    EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}), out.GetFloats(2, 0));
}

TEST(FloatBlitter, ScalingBetweenFloatFormatsIsRefused)
{
    struct Case
    {
        const char* name;
        PixelFormat source, destination;
        const char* message;
    };
    const Case cases[] = {
        {"four floats into three", kARGBFloat, kRGBFloat,
         "Bilinear floating-point blitter is not supported for different pixel formats"},
        {"three floats into four", kRGBFloat, kARGBFloat,
         "Bilinear floating-point blitter is not supported for different pixel formats"},
        {"three floats", kRGBFloat, kRGBFloat, "Bilinear floating-point blitter is only supported for RGBA float formats"},
        // The failed filter leaves nothing to narrow into bytes: the destination stays as it was.
        {"three floats into bytes", kRGBFloat, kRGBA32,
         "Bilinear floating-point blitter is only supported for RGBA float formats"},
        {"bytes into three floats", kRGBA32, kRGBFloat,
         "Bilinear floating-point blitter is only supported for RGBA float formats"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the count of one entry below from including errors of
        // earlier cases.
        LogCapture log;
        TestSurface in(4, 4, c.source);
        // As a float this fill is a small finite number, about 0.0115, and as a byte it is 60.
        // Neither would produce the destination's 0xee, so a blit that did go ahead would be
        // noticed.
        in.Fill(0x3c);
        TestSurface out(2, 2, c.destination);
        out.Fill(0xee);
        const std::vector<uint8_t> before = out.Snapshot();
        BlitSurface(out.Surface(), in.Surface(), kBlitModeFiltered);
        EXPECT_EQ(before, out.Snapshot());
        EXPECT_TRUE(log.ContainsError(c.message, 0)) << log.Dump();
        EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
    }
}

TEST(FloatBlitter, ViewsIntoWiderFloatImagesReadTheirOwnPixels)
{
    // The right half of a 4x2 image: rows are 64 bytes apart but each pixel is still 16 bytes.
    TestSurface image(4, 2, kARGBFloat);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.SetFloats(x, y, {1.0f, float(x) / 4.0f, float(y) / 4.0f, 0.0f});
    PixelSurface half;
    // The view borrows the image's memory, so the image must outlive it. Its pitch of 64 over a
    // width of 2 would suggest 32-byte pixels, so the pixel size has to come from the format.
    InitSurface(half, 2, 2, image.Surface().pitch, kARGBFloat, image.PixelAt(2, 0));
    TestSurface out(2, 2, kARGB32);
    BlitSurface(out.Surface(), half, kBlitModeNoScale);
    // Bytes a, r, g, b: red 0.5 and 0.75, green 0 and 0.25.
    EXPECT_EQ((std::vector<uint32_t>{0x000080ff, 0x0000bfff}), out.GetRow(0));
    // Red 0.75 gives 191.25, which rounds to 0xbf, and green 0.25 gives 0x40.
    EXPECT_EQ((std::vector<uint32_t>{0x004080ff, 0x0040bfff}), out.GetRow(1));

    TestSurface copy(2, 2, kARGBFloat);
    BlitSurface(copy.Surface(), half, kBlitModeFiltered);
    // At equal size the filter lands on pixel centres and copies exactly; column 1 of the view is
    // column 3 of the image.
    EXPECT_EQ(image.GetFloats(3, 1), copy.GetFloats(1, 1));
}

TEST(FloatBlitter, ClearSetsSelectedFloatChannels)
{
    // The starting value 9 lies outside the 0..1 range a clear can write, so an untouched channel
    // cannot be mistaken for a cleared one. Alpha 0x33 is 51, hence 51 / 255 at index 0.
    const struct
    {
        int mask;
        std::vector<float> expected;
    } cases[] = {
        {0, {9, 9, 9, 9}},
        {1, {9, 1.0f, 128.0f / 255.0f, 0.0f}},
        {2, {51.0f / 255.0f, 9, 9, 9}},
        {3, {51.0f / 255.0f, 1.0f, 128.0f / 255.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        TestSurface surface(2, 2, kARGBFloat);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                surface.SetFloats(x, y, {9, 9, 9, 9});
        ClearSurface(surface.Surface(), 0x33ff8000, c.mask);
        EXPECT_EQ(c.expected, surface.GetFloats(1, 1));
        EXPECT_EQ(c.expected, surface.GetFloats(0, 0));
    }
}

TEST(FloatBlitter, NaNBecomesZeroAndStaysInItsByte)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TestSurface in(2, 1, kARGBFloat);
    // NaN sits in the last byte of one pixel and the first byte of the next, with known
    // neighbours, so a result wider than its byte would spill into a channel that is checked.
    in.SetFloats(0, 0, {0.0f, 1.0f, 1.0f, nan}); // alpha, red, green, blue
    in.SetFloats(1, 0, {nan, 0.0f, 0.0f, 1.0f});
    TestSurface out(2, 1, kARGB32);
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNoScale);
    // Bytes a, r, g, b.
    EXPECT_EQ((std::vector<uint32_t>{0x00ffff00, 0xff000000}), out.GetRow(0));
}
} // namespace
