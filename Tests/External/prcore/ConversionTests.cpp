// Conversion between formats: the generic rule (channels aligned at their top bits, no rounding,
// opaque fill, luminance through truncated tables) on known pixels, and every specialised row
// checked against the generic rule it must equal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "External/prcore/BlitSurface.h"
#include "External/prcore/Blitter.h"
#include "Tests/External/prcore/PrcoreTestSupport.h"

using namespace prcoretest;

namespace
{
// Checks pixel conversion in two ways. The exhaustive test pairs each of these formats with every
// other, pushes the same input row through a specialised and a generic blitter row, and compares
// the outputs, correcting the generic alpha where the specialised rule differs. The later tests go
// mostly through BlitSurface and compare with literal values, which also catches an error that
// both kinds of row might share. ConvertRow drives a Blitter directly, since only there can the
// choice of rows be forced.
const WellKnownPixelFormat kSpecialisedFormats[] = {kPixelFormatRGB332, kPixelFormatRGB565, kPixelFormatRGB888,
                                                    kPixelFormatARGB1555, kPixelFormatARGB4444, kPixelFormatARGB8888};

// The enumerator's value is the index, so the names must stay in the order of
// WellKnownPixelFormat. I8 keeps its place at the front although kSpecialisedFormats leaves it
// out.
const char* FormatName(WellKnownPixelFormat format)
{
    static const char* const kNames[] = {"I8", "RGB332", "RGB565", "RGB888", "ARGB1555", "ARGB4444", "ARGB8888"};
    return kNames[format];
}

// One row through a blitter set up with the given choice of rows; kind 3 walks the row with a
// one-pixel 16.16 step, so both kinds read every source pixel once.
std::vector<uint32_t> ConvertRow(const PixelFormat& destination, const PixelFormat& source,
                                 const std::vector<uint32_t>& pixels, int kind, BlitterRowChoice choice,
                                 BlitRowFunction* chosen = nullptr)
{
    const int width = static_cast<int>(pixels.size());
    TestSurface in(width, 1, source);
    TestSurface out(width, 1, destination);
    in.SetRow(0, pixels);
    Blitter blitter;
    // This is EXPECT_TRUE because the fatal ASSERT macros return without a value and cannot be
    // used in a function that returns a vector.
    EXPECT_TRUE(blitter.Setup(destination, source, kind, choice));
    // Handing back the selected row function lets the caller prove that two choices really led to
    // different code.
    if (chosen != nullptr)
        *chosen = blitter.rowFunction;
    BlitScanline scanline;
    scanline.destination = out.Surface().data;
    scanline.source = in.Surface().data;
    // There is only one source row, so both source pointers name it.
    scanline.secondSource = scanline.source;
    scanline.count = width;
    scanline.sourceWidth = width;
    // The walk starts at 0.5 and steps by 1.0 in 16.16, so output pixel i samples the centre of
    // source pixel i. For pixel 3 the position is 0x8000 + 3 * 0x10000 = 0x38000, whose whole part
    // is 3.
    scanline.xStart = 0x8000;
    scanline.xStep = 0x10000;
    blitter.BlitRow(scanline);
    return out.GetRow(0);
}

// Every pixel of the format's size, or a fixed random sample of 24- and 32-bit pixels.
std::vector<uint32_t> InputPixels(const PixelFormat& format)
{
    std::vector<uint32_t> pixels;
    const int bytes = format.GetBytesPerPixel();
    if (bytes <= 2)
    {
        // One byte gives 256 values and two bytes give 65536, few enough to try them all.
        for (uint32_t value = 0; value < (1u << (8 * bytes)); ++value)
            pixels.push_back(value);
        return pixels;
    }
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // pixel turns up again on every run. Adding the byte count gives the 24-bit and 32-bit formats
    // different samples.
    std::mt19937 random(1234 + bytes);
    const uint32_t mask = bytes == 3 ? 0xffffffu : 0xffffffffu;
    for (int i = 0; i < 20000; ++i)
        pixels.push_back(random() & mask);
    // The ends of every channel.
    pixels.push_back(0);
    pixels.push_back(mask);
    return pixels;
}

// The specialised alpha widening: one bit to all ones, four bits times 17.
uint32_t WidenedAlpha(WellKnownPixelFormat source, WellKnownPixelFormat destination, uint32_t pixel)
{
    // The single alpha bit either fills the destination's whole alpha mask or leaves it empty,
    // whatever the width of that mask.
    if (source == kPixelFormatARGB1555)
        return (pixel & 0x8000) ? WellKnown(destination).GetAlphaMask() : 0;
    // This line assumes an ARGB4444 source and an 8-bit alpha in the top byte, which WidensAlpha
    // ensures before the result is used. Alpha 1 gives 17, or 0x11000000, and alpha 15 gives 255,
    // or 0xff000000.
    return ((pixel >> 12) * 17) << 24;
}

// True for the three pairs in kSpecialisedFormats whose source has an alpha channel narrower than
// the destination's. In the other pairs alpha is absent, dropped, narrowed or filled as opaque,
// and there the specialised row must match the generic one in every bit.
bool WidensAlpha(WellKnownPixelFormat source, WellKnownPixelFormat destination)
{
    return (source == kPixelFormatARGB1555 && (destination == kPixelFormatARGB4444 || destination == kPixelFormatARGB8888)) ||
           (source == kPixelFormatARGB4444 && destination == kPixelFormatARGB8888);
}

TEST(PixelConversion, SpecialisedRowsEqualTheGenericRuleOnEveryInput)
{
    for (WellKnownPixelFormat source : kSpecialisedFormats)
    {
        // The inputs depend only on the source format, so one list serves all five destinations.
        const std::vector<uint32_t> pixels = InputPixels(WellKnown(source));
        for (WellKnownPixelFormat destination : kSpecialisedFormats)
        {
            if (source == destination)
                continue;
            for (int kind : {kBlitConvert, kBlitConvertNearest})
            {
                SCOPED_TRACE(std::string(FormatName(source)) + " -> " + FormatName(destination) +
                             (kind == kBlitConvert ? "" : " nearest"));
                BlitRowFunction specialisedRow = nullptr, genericRow = nullptr;
                const std::vector<uint32_t> specialised =
                    ConvertRow(WellKnown(destination), WellKnown(source), pixels, kind, kAllowSpecialisedRows, &specialisedRow);
                const std::vector<uint32_t> generic =
                    ConvertRow(WellKnown(destination), WellKnown(source), pixels, kind, kGenericRowsOnly, &genericRow);
                // If both choices gave the same function, the comparison below would check the
                // generic row against itself and pass without testing anything.
                ASSERT_NE(specialisedRow, genericRow) << "no specialised row for the pair";

                const uint32_t alphaMask = WellKnown(destination).GetAlphaMask();
                const bool widened = WidensAlpha(source, destination);
                // The count stops the loop after five mismatches, so a broken row does not report
                // up to 65536 pixels for one pair.
                int mismatches = 0;
                for (size_t i = 0; i < pixels.size() && mismatches < 5; ++i)
                {
                    // Colour bits come from the generic output in either case; only alpha is
                    // replaced for a widening pair. For ARGB4444 0xf000 to ARGB8888, the generic
                    // alpha is 0xf0 and the expected one 0xff.
                    const uint32_t expected =
                        widened ? (generic[i] & ~alphaMask) | WidenedAlpha(source, destination, pixels[i]) : generic[i];
                    if (specialised[i] != expected)
                    {
                        ADD_FAILURE() << "pixel 0x" << std::hex << pixels[i] << ": specialised 0x" << specialised[i]
                                      << ", expected 0x" << expected;
                        ++mismatches;
                    }
                }
            }
        }
    }
}

// One pixel to convert between two formats. The input, like the expected value, is the
// little-endian value of the pixel's bytes, so for the texture layouts the first byte in memory is
// the lowest one in the literal.
struct ConversionCase
{
    const char* name;
    PixelFormat source;
    PixelFormat destination;
    uint32_t input;
    uint32_t expected; // the output pixel as the little-endian value of its bytes
};

// Through the entry point callers use: well-known pairs take the specialised rows, the texture
// layouts the generic ones.
TEST(PixelConversion, KnownPixelsConvertBitExactly)
{
    // Widening shifts a channel up and leaves zeros below: 31 << 3 is 0xf8 and 63 << 2 is 0xfc.
    // Reordering follows memory: RGBA32 0x04030201 is bytes 1, 2, 3, 4, and with alpha moved to
    // the front they are 4, 1, 2, 3, which reads as 0x03020104.
    const ConversionCase cases[] = {
        {"RGB565 (31, 63, 31) to ARGB8888: low bits zero, opaque fill", WellKnown(kPixelFormatRGB565),
         WellKnown(kPixelFormatARGB8888), 0xffff, 0xfff8fcf8},
        {"RGB565 (31, 63, 31) to RGBA32, generic", WellKnown(kPixelFormatRGB565), kRGBA32, 0xffff, 0xfff8fcf8},
        {"RGB565 red 31 alone to RGBA32", WellKnown(kPixelFormatRGB565), kRGBA32, 0xf800, 0xff0000f8},
        {"ARGB1555 alpha set to ARGB4444", WellKnown(kPixelFormatARGB1555), WellKnown(kPixelFormatARGB4444), 0x8000, 0xf000},
        {"ARGB1555 alpha clear to ARGB4444", WellKnown(kPixelFormatARGB1555), WellKnown(kPixelFormatARGB4444), 0x7fff, 0x0fff},
        {"ARGB1555 alpha set to ARGB8888", WellKnown(kPixelFormatARGB1555), WellKnown(kPixelFormatARGB8888), 0xffff, 0xfff8f8f8},
        {"ARGB1555 alpha set to RGBA32, generic: 128", WellKnown(kPixelFormatARGB1555), kRGBA32, 0xffff, 0x80f8f8f8},
        {"ARGB4444 alpha 15, red 15 to ARGB8888", WellKnown(kPixelFormatARGB4444), WellKnown(kPixelFormatARGB8888), 0xff00,
         0xfff00000},
        {"ARGB4444 alpha 1 to ARGB8888: times 17", WellKnown(kPixelFormatARGB4444), WellKnown(kPixelFormatARGB8888), 0x1000,
         0x11000000},
        {"ARGB4444 alpha 15 to RGBA32, generic: times 16", WellKnown(kPixelFormatARGB4444), kRGBA32, 0xf000, 0xf0000000},
        {"ARGB8888 to RGB565 drops low bits", WellKnown(kPixelFormatARGB8888), WellKnown(kPixelFormatRGB565), 0x80ff8007,
         0xfc00},
        {"RGB332 white to ARGB8888", WellKnown(kPixelFormatRGB332), WellKnown(kPixelFormatARGB8888), 0xff, 0xffe0e0c0},
        {"RGBA32 to ARGB32 keeps every byte, reordered", kRGBA32, kARGB32, 0x04030201, 0x03020104},
        {"ARGB32 to RGBA32", kARGB32, kRGBA32, 0xddccbbaa, 0xaaddccbb},
        {"RGB24 to Alpha8: opaque, the source has no alpha", kRGB24, kAlpha8, 0x123456, 0xff},
        {"Alpha8 to RGBA32: (0, 0, 0, a)", kAlpha8, kRGBA32, 0x7b, 0x7b000000},
        {"white RGB888 to I8: 254", WellKnown(kPixelFormatRGB888), WellKnown(kPixelFormatI8), 0xffffff, 254},
        {"white RGB24 to I8: 254", kRGB24, WellKnown(kPixelFormatI8), 0xffffff, 254},
        {"pure green RGB888 to I8", WellKnown(kPixelFormatRGB888), WellKnown(kPixelFormatI8), 0x00ff00, 149},
        {"I8 255 to intensity-alpha: the sum again, opaque fill", WellKnown(kPixelFormatI8), kIntensityAlpha16, 255, 0xfffe},
        {"I8 to ARGB8888: intensity into each colour", WellKnown(kPixelFormatI8), WellKnown(kPixelFormatARGB8888), 0x9c,
         0xff9c9c9c},
        {"intensity-alpha to ARGB4444: alpha kept, colours narrowed", kIntensityAlpha16, WellKnown(kPixelFormatARGB4444),
         0x80ff, 0x8fff},
    };
    for (const ConversionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSurface in(1, 1, c.source);
        TestSurface out(1, 1, c.destination);
        in.Set(0, 0, c.input);
        BlitSurface(out.Surface(), in.Surface(), kBlitModeNoScale);
        EXPECT_EQ(c.expected, out.Get(0, 0)) << std::hex << "got 0x" << out.Get(0, 0);
    }
}

TEST(PixelConversion, RGB565ToARGB8888IsTheSameOnTheGenericPath)
{
    // The table above expects the same value through BlitSurface. Pinning it here for the generic
    // row keeps the exhaustive comparison anchored to a known result.
    const std::vector<uint32_t> pixel = {0xffff};
    EXPECT_EQ(0xfff8fcf8u, ConvertRow(WellKnown(kPixelFormatARGB8888), WellKnown(kPixelFormatRGB565), pixel, kBlitConvert,
                                      kGenericRowsOnly)[0]);
}

TEST(PixelConversion, WithoutScalingOnlyTheOverlapIsConverted)
{
    TestSurface in(3, 2, kRGBA32);
    in.SetRow(0, {0x04030201, 0x14131211, 0x24232221});
    in.SetRow(1, {0x44434241, 0x54535251, 0x64636261});
    // The surfaces overlap in 2 columns and 2 rows. The third source column must be ignored, and
    // the third destination row must keep its fill.
    TestSurface out(2, 3, kARGB32);
    out.Fill(0xee);
    BlitSurface(out.Surface(), in.Surface(), kBlitModeNoScale);
    EXPECT_EQ((std::vector<uint32_t>{0x03020104, 0x13121114}), out.GetRow(0));
    EXPECT_EQ((std::vector<uint32_t>{0x43424144, 0x53525154}), out.GetRow(1));
    EXPECT_EQ((std::vector<uint32_t>{0xeeeeeeee, 0xeeeeeeee}), out.GetRow(2));
}

TEST(PixelConversion, FilteredScalingAcrossFormatsSamplesNearest)
{
    // A filter would blend 0 and 255 into the new middle pixels; nearest sampling never does.
    TestSurface in(2, 1, kRGBA32);
    in.SetRow(0, {0x00000000, 0xffffffff});
    TestSurface out(4, 1, kARGB32);
    BlitSurface(out.Surface(), in.Surface(), kBlitModeFiltered);
    // Output pixel x samples the source at (x + 0.5) * 2 / 4, that is 0.25, 0.75, 1.25 and 1.75,
    // so the first two take pixel 0 and the last two pixel 1.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0xffffffff, 0xffffffff}), out.GetRow(0));
}
} // namespace
