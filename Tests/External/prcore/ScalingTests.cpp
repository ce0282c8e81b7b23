// Nearest and filtered scaling: where each output samples the source (16.16 stepping), the
// arithmetic of the generic and specialised filters, and the size limit of the stepping.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "External/prcore/BlitSurface.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/prcore/PrcoreTestSupport.h"

using namespace prcoretest;

namespace
{
std::vector<uint32_t> ScaleRow(const PixelFormat& format, const std::vector<uint32_t>& pixels, int width, int mode,
                               const PixelFormat* destinationFormat = nullptr)
{
    TestSurface in(static_cast<int>(pixels.size()), 1, format);
    in.SetRow(0, pixels);
    TestSurface out(width, 1, destinationFormat != nullptr ? *destinationFormat : format);
    BlitSurface(out.Surface(), in.Surface(), mode);
    return out.GetRow(0);
}

TEST(PixelScaling, NearestTwoToFourTakesPixelsZeroZeroOneOne)
{
    const PixelFormat& argb = WellKnown(kPixelFormatARGB8888);
    // Same format (pixel copies of each size), and converting with nearest sampling.
    EXPECT_EQ((std::vector<uint32_t>{7, 7, 9, 9}), ScaleRow(WellKnown(kPixelFormatI8), {7, 9}, 4, kBlitModeNearest));
    EXPECT_EQ((std::vector<uint32_t>{0x1234, 0x1234, 0xabcd, 0xabcd}),
              ScaleRow(WellKnown(kPixelFormatRGB565), {0x1234, 0xabcd}, 4, kBlitModeNearest));
    EXPECT_EQ((std::vector<uint32_t>{0x123456, 0x123456, 0xabcdef, 0xabcdef}),
              ScaleRow(kRGB24, {0x123456, 0xabcdef}, 4, kBlitModeNearest));
    EXPECT_EQ((std::vector<uint32_t>{0xff0000f8, 0xff0000f8, 0xfff8fcf8, 0xfff8fcf8}),
              ScaleRow(WellKnown(kPixelFormatRGB565), {0xf800, 0xffff}, 4, kBlitModeNearest, &kRGBA32));
    EXPECT_EQ((std::vector<uint32_t>{0xfff80000, 0xfff80000, 0xfff8fcf8, 0xfff8fcf8}),
              ScaleRow(WellKnown(kPixelFormatRGB565), {0xf800, 0xffff}, 4, kBlitModeNearest, &argb));
}

TEST(PixelScaling, NearestShrinkingTakesTheCentres)
{
    // Step 2 pixels, start 1: source pixels 1, 3, 5.
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 5}), ScaleRow(WellKnown(kPixelFormatI8), {0, 1, 2, 3, 4, 5}, 3, kBlitModeNearest));
}

struct FilterCase
{
    const char* name;
    PixelFormat format;
    std::vector<uint32_t> source;
    std::vector<uint32_t> expected;
};

TEST(PixelScaling, FilteredRowsSampleBetweenPixelsAndRoundDown)
{
    const FilterCase cases[] = {
        // 4 -> 2 samples x = 0.5 and 2.5: the means of pixels 0, 1 and 2, 3, rounded down.
        {"I8 shrink (generic)", WellKnown(kPixelFormatI8), {0, 101, 200, 255}, {50, 227}},
        {"RGBA32 shrink (generic)", kRGBA32, {0x00000000, 0xff6533c9, 0x10203040, 0x30405060}, {0x7f321964, 0x20304050}},
        {"ARGB8888 shrink", WellKnown(kPixelFormatARGB8888), {0x00000000, 0xff6533c9, 0x10203040, 0x30405060},
         {0x7f321964, 0x20304050}},
        {"RGB888 shrink", WellKnown(kPixelFormatRGB888), {0x000000, 0x6533c9, 0x203040, 0x405060}, {0x321964, 0x304050}},
        {"RGB565 shrink", WellKnown(kPixelFormatRGB565), {0x0000, 0xffff, 0x0000, 0x0821}, {0x7bef, 0x0000}},
        {"ARGB4444 shrink", WellKnown(kPixelFormatARGB4444), {0x0000, 0xffff, 0x1234, 0x5678}, {0x7777, 0x3456}},
        // 2 -> 3 puts the outputs at 0, 0.5 and 1.0: the ends are the end pixels.
        {"I8 enlarge (generic)", WellKnown(kPixelFormatI8), {0, 255}, {0, 127, 255}},
        {"RGB24 enlarge (generic)", kRGB24, {0x000000, 0xff8001}, {0x000000, 0x7f4000, 0xff8001}},
        {"RGB565 enlarge: 5 and 6 bits at native width", WellKnown(kPixelFormatRGB565), {0x0000, 0xffff}, {0x0000, 0x7bef, 0xffff}},
        {"ARGB8888 enlarge", WellKnown(kPixelFormatARGB8888), {0x00000000, 0xffffffff}, {0, 0x7f7f7f7f, 0xffffffff}},
        // Generic filtering of a layout with channels narrower than a byte works on the eight
        // bits ending at each channel's top bit, low neighbours included.
        {"RGB332 enlarge (generic)", WellKnown(kPixelFormatRGB332), {0x00, 0xff}, {0x00, 0x6d, 0xff}},
        // One alpha bit cannot be blended: it comes from the top-left sample.
        {"ARGB1555 alpha from the left sample", WellKnown(kPixelFormatARGB1555), {0x8000, 0x7fff}, {0x8000, 0xbdef, 0x7fff}},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> got = ScaleRow(c.format, c.source, static_cast<int>(c.expected.size()), kBlitModeFiltered);
        EXPECT_EQ(c.expected, got);
    }
}

TEST(PixelScaling, FilteredRowsBlendTheSecondRowByTheYWeight)
{
    // 2 rows to 3: the middle row lies halfway, the last row is the last source row.
    TestSurface in(1, 2, WellKnown(kPixelFormatI8));
    in.SetRow(0, {10});
    in.SetRow(1, {201});
    TestSurface out(1, 3, WellKnown(kPixelFormatI8));
    BlitSurface(out.Surface(), in.Surface(), kBlitModeFiltered);
    EXPECT_EQ(10u, out.Get(0, 0));
    EXPECT_EQ(105u, out.Get(0, 1));
    EXPECT_EQ(201u, out.Get(0, 2));
}

// The filter of a format as its rule reads: each channel's value (its bits moved down) blended
// along x in both rows, then along y, with weights of the given number of bits and every division
// a floor. Channels in copiedMask come from the top-left sample.
struct FilterRule
{
    const char* name;
    PixelFormat format;
    int weightBits;
    std::vector<uint32_t> channelMasks;
    uint32_t copiedMask;
};

uint32_t Blend(uint32_t p, uint32_t q, uint32_t weight, int weightBits)
{
    return (p * ((1u << weightBits) - weight) + q * weight) >> weightBits;
}

int32_t Step(int source, int destination)
{
    return destination < source ? (source << 16) / destination : ((source << 16) - 0x10000) / std::max(destination - 1, 1);
}

int32_t Start(int source, int destination)
{
    return destination < source ? Step(source, destination) / 2 - 0x8000 : 0;
}

uint32_t FilteredByRule(const FilterRule& rule, TestSurface& in, int width, int height, int x, int y)
{
    const PixelSurface& source = in.Surface();
    const int32_t sx = Start(source.width, width) + x * Step(source.width, width);
    const int32_t sy = Start(source.height, height) + y * Step(source.height, height);
    const int j = sx >> 16, row = sy >> 16;
    const int j1 = std::min(j + 1, source.width - 1), row1 = std::min(row + 1, source.height - 1);
    const int shift = 16 - rule.weightBits;
    const uint32_t wx = (static_cast<uint32_t>(sx) & 0xffff) >> shift, wy = (static_cast<uint32_t>(sy) & 0xffff) >> shift;
    uint32_t out = in.Get(j, row) & rule.copiedMask;
    for (uint32_t mask : rule.channelMasks)
    {
        const int low = __builtin_ctz(mask);
        auto value = [&](int px, int py) { return (in.Get(px, py) & mask) >> low; };
        const uint32_t top = Blend(value(j, row), value(j1, row), wx, rule.weightBits);
        const uint32_t bottom = Blend(value(j, row1), value(j1, row1), wx, rule.weightBits);
        out |= Blend(top, bottom, wy, rule.weightBits) << low;
    }
    return out;
}

TEST(PixelScaling, FilteredImagesFollowEachFormatsRule)
{
    const FilterRule rules[] = {
        {"RGB565", WellKnown(kPixelFormatRGB565), 5, {0xf800, 0x07e0, 0x001f}, 0},
        {"ARGB1555", WellKnown(kPixelFormatARGB1555), 5, {0x7c00, 0x03e0, 0x001f}, 0x8000},
        {"ARGB4444", WellKnown(kPixelFormatARGB4444), 4, {0xf000, 0x0f00, 0x00f0, 0x000f}, 0},
        {"RGB888", WellKnown(kPixelFormatRGB888), 8, {0xff0000, 0xff00, 0xff}, 0},
        {"ARGB8888", WellKnown(kPixelFormatARGB8888), 8, {0xff000000, 0xff0000, 0xff00, 0xff}, 0},
        // Byte channels of other layouts blend with full 16-bit weights.
        {"RGBA32 (generic)", kRGBA32, 16, {0xff000000, 0xff0000, 0xff00, 0xff}, 0},
        {"RGB24 (generic)", kRGB24, 16, {0xff0000, 0xff00, 0xff}, 0},
        {"I8 (generic)", WellKnown(kPixelFormatI8), 16, {0xff}, 0},
    };
    const int sizes[][2] = {{3, 2}, {12, 9}, {7, 1}, {1, 5}, {5, 13}};
    std::mt19937 random(99);
    for (const FilterRule& rule : rules)
    {
        TestSurface in(7, 5, rule.format);
        const uint32_t pixelMask = rule.format.GetBits() == 32 ? 0xffffffffu : (1u << rule.format.GetBits()) - 1;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                in.Set(x, y, random() & pixelMask);
        for (const auto& size : sizes)
        {
            SCOPED_TRACE(std::string(rule.name) + " to " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            TestSurface out(size[0], size[1], rule.format);
            BlitSurface(out.Surface(), in.Surface(), kBlitModeFiltered);
            for (int y = 0; y < size[1]; ++y)
                for (int x = 0; x < size[0]; ++x)
                    ASSERT_EQ(FilteredByRule(rule, in, size[0], size[1], x, y), out.Get(x, y)) << "at " << x << ", " << y;
        }
    }
}

// 16.16 positions of a source side of 32768 or more no longer fit a signed 32-bit value: the
// blit is refused rather than stepped through wrapped positions.
TEST(PixelScaling, ScalingRefusesSidesOf32768OrMore)
{
    struct Case
    {
        const char* name;
        int sourceWidth, sourceHeight, destinationWidth, destinationHeight;
        PixelFormat sourceFormat, destinationFormat;
        int mode;
    };
    const Case cases[] = {
        {"wide source, nearest", 32768, 1, 2, 1, kRGBA32, kRGBA32, kBlitModeNearest},
        {"tall source, filtered", 1, 32768, 1, 2, kRGBA32, kRGBA32, kBlitModeFiltered},
        {"wide source, converting", 40000, 1, 3, 1, WellKnown(kPixelFormatRGB565), kRGBA32, kBlitModeNearest},
        {"wide destination", 2, 1, 32768, 1, kRGBA32, kRGBA32, kBlitModeNearest},
        {"wide float source", 32768, 1, 2, 1, kARGBFloat, kARGBFloat, kBlitModeFiltered},
        {"wide integer source into floats", 32768, 1, 2, 1, kRGBA32, kARGBFloat, kBlitModeFiltered},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TestSurface in(c.sourceWidth, c.sourceHeight, c.sourceFormat);
        in.Fill(0x5a);
        TestSurface out(c.destinationWidth, c.destinationHeight, c.destinationFormat);
        out.Fill(0xee);
        const std::vector<uint8_t> before = out.Snapshot();
        BlitSurface(out.Surface(), in.Surface(), c.mode);
        EXPECT_EQ(before, out.Snapshot());
        EXPECT_TRUE(log.ContainsError("Cannot scale surfaces of 32768 pixels or more on a side", 0)) << log.Dump();
    }
}

TEST(PixelScaling, LongRowsWithoutScalingConvertEveryPixel)
{
    // No stepping without scaling, so nothing limits the length of a row.
    const int width = 40000;
    TestSurface in(width, 2, WellKnown(kPixelFormatRGB565));
    in.Set(width - 1, 1, 0xffff);
    in.Set(32768, 0, 0xf800);
    TestSurface out(width, 2, WellKnown(kPixelFormatARGB8888));
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNoScale);
    EXPECT_EQ(0xfff8fcf8u, out.Get(width - 1, 1));
    EXPECT_EQ(0xfff80000u, out.Get(32768, 0));
    EXPECT_EQ(0xff000000u, out.Get(32767, 0));
}

TEST(PixelScaling, TheLargestScalableSideStillScales)
{
    // 32767 to 2 steps 16383.5 pixels from 8191.75; 2 to 32767 steps 4 / 65536 from 2 / 65536.
    TestSurface in(32767, 1, WellKnown(kPixelFormatI8));
    in.Set(8191, 0, 40);
    in.Set(24575, 0, 80);
    TestSurface out(2, 1, WellKnown(kPixelFormatI8));
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNearest);
    EXPECT_EQ((std::vector<uint32_t>{40, 80}), out.GetRow(0));
    TestSurface wide(32767, 1, WellKnown(kPixelFormatI8));
    BlitSurface(wide.Surface(), out.Surface(), kBlitModeNearest);
    EXPECT_EQ(40u, wide.Get(16383, 0));
    EXPECT_EQ(80u, wide.Get(16384, 0));
    EXPECT_EQ(80u, wide.Get(32766, 0));
}
} // namespace
