// Surfaces that describe nothing sensible: empty or negative sides, rows shorter than their
// pixels, unknown layouts. None is read or written outside its memory (every buffer here is
// exactly as long as its rows, so the address sanitizer would see it) and each leaves the
// destination as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "External/prcore/Bitmap.h"
#include "External/prcore/BlitSurface.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/prcore/PrcoreTestSupport.h"

using namespace prcoretest;

namespace
{
// An RGB layout whose type word has no whole bytes, and an integer one wider than 32 bits.
const PixelFormat kTwelveBits(12, 0xf00, 0x0f0, 0x00f, 0, kPixelIntegerChannels);
const PixelFormat kSixtyFourBits(64, 0xff, 0xff00, 0xff0000, 0xff000000, kPixelIntegerChannels);
// Float layouts the float blitter cannot address: a channel past the pixel's floats, a mask of
// two bits, channels of both kinds.
const PixelFormat kFloatOutside(64, 1u << 2, 1u << 0, 0, 0, kPixelFloatChannels);
const PixelFormat kFloatTwoBits(128, 3u, 1u << 2, 1u << 3, 0, kPixelFloatChannels);
const PixelFormat kBothKinds(32, 0xff0000, 0xff00, 0xff, 0xff000000, kPixelFloatChannels | kPixelIntegerChannels);

struct Geometry
{
    int width, height;
    int pitchChange; // added to the tight pitch
};

// A surface over a 1-byte block when its geometry addresses nothing: any access past it is seen.
struct BadSurface
{
    BadSurface(const Geometry& geometry, const PixelFormat& format)
    {
        const int rowBytes = geometry.width * format.GetBytesPerPixel();
        const int pitch = rowBytes + geometry.pitchChange;
        size_t size = 1;
        if (geometry.width > 0 && geometry.height > 0 && pitch >= rowBytes)
            size = static_cast<size_t>((geometry.height - 1) * pitch + rowBytes);
        bytes.assign(size, 0xee);
        block.reset(new uint8_t[size]);
        std::memcpy(block.get(), bytes.data(), size);
        surface.width = geometry.width;
        surface.height = geometry.height;
        surface.pitch = pitch;
        surface.format = format;
        surface.data = block.get();
    }
    bool Unchanged() const { return std::memcmp(block.get(), bytes.data(), bytes.size()) == 0; }

    std::vector<uint8_t> bytes;
    std::unique_ptr<uint8_t[]> block;
    PixelSurface surface;
};

TEST(BadInput, BadGeometryIsNeverTouched)
{
    const struct
    {
        const char* name;
        Geometry geometry;
        const char* message; // logged by each operation, or null for silence
    } cases[] = {
        {"zero width", {0, 3, 0}, nullptr},
        {"zero height", {3, 0, 0}, nullptr},
        {"negative width", {-4, 3, 0}, nullptr},
        {"negative height", {3, -2, 0}, nullptr},
        {"both negative", {-3, -3, 0}, nullptr},
        {"pitch one byte short", {3, 2, -1}, "pitch is shorter than its rows"},
        {"negative pitch", {3, 2, -100}, "pitch is shorter than its rows"},
    };
    const PixelFormat formats[] = {WellKnown(kPixelFormatRGB565), kRGB24, kARGBFloat};
    for (const auto& c : cases)
    {
        for (const PixelFormat& format : formats)
        {
            for (int mode : {kBlitModeNoScale, kBlitModeNearest, kBlitModeFiltered})
            {
                SCOPED_TRACE(std::string(c.name) + ", bits " + std::to_string(format.GetBits()) + ", mode " +
                             std::to_string(mode));
                LogCapture log;
                TestSurface good(3, 3, kRGBA32);
                good.Fill(0x11);
                const std::vector<uint8_t> goodBefore = good.Snapshot();
                BadSurface bad(c.geometry, format);
                BlitSurface(bad.surface, good.Surface(), mode);
                EXPECT_TRUE(bad.Unchanged());
                BlitSurface(good.Surface(), bad.surface, mode);
                EXPECT_EQ(goodBefore, good.Snapshot());
                ClearSurface(bad.surface, 0xffffffff, 3);
                FlipSurface(bad.surface);
                EXPECT_TRUE(bad.Unchanged());
                for (const std::string& message : log.GetMessages())
                {
                    ASSERT_NE(nullptr, c.message) << message;
                    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
                }
                if (c.message != nullptr)
                {
                    EXPECT_EQ(4u, log.GetEntries().size()) << log.Dump();
                }
            }
        }
    }
}

TEST(BadInput, UnknownFormatsLeaveTheDestinationUnchanged)
{
    const struct
    {
        const char* name;
        PixelFormat format;
    } cases[] = {
        {"no layout at all", PixelFormat()},
        {"twelve bits", kTwelveBits},
        {"sixty-four integer bits", kSixtyFourBits},
        {"float channel past the pixel", kFloatOutside},
        {"float mask of two bits", kFloatTwoBits},
        {"integer and float at once", kBothKinds},
    };
    for (const auto& c : cases)
    {
        for (int mode : {kBlitModeNoScale, kBlitModeNearest, kBlitModeFiltered})
        {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            LogCapture log;
            // Both ways, to a surface of the same size and of another.
            for (int width : {3, 5})
            {
                TestSurface unknown(3, 2, c.format);
                unknown.Fill(0xee);
                const std::vector<uint8_t> unknownBefore = unknown.Snapshot();
                TestSurface known(width, 2, kARGBFloat);
                known.Fill(0x3f);
                const std::vector<uint8_t> knownBefore = known.Snapshot();
                BlitSurface(unknown.Surface(), known.Surface(), mode);
                EXPECT_EQ(unknownBefore, unknown.Snapshot());
                BlitSurface(known.Surface(), unknown.Surface(), mode);
                EXPECT_EQ(knownBefore, known.Snapshot());

                TestSurface bytes(width, 2, kRGBA32);
                bytes.Fill(0x5a);
                const std::vector<uint8_t> bytesBefore = bytes.Snapshot();
                BlitSurface(unknown.Surface(), bytes.Surface(), mode);
                EXPECT_EQ(unknownBefore, unknown.Snapshot());
                BlitSurface(bytes.Surface(), unknown.Surface(), mode);
                EXPECT_EQ(bytesBefore, bytes.Snapshot());
                ClearSurface(unknown.Surface(), 0, 3);
                EXPECT_EQ(unknownBefore, unknown.Snapshot());
            }
            EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        }
    }
}

TEST(BadInput, SameUnknownFormatOfEqualSizeIsCopiedByteForByte)
{
    // A plain copy needs no layout: only the bytes of whole pixels, within the rows.
    TestSurface from(2, 2, kSixtyFourBits);
    from.Fill(0x42);
    TestSurface to(2, 2, kSixtyFourBits);
    BlitSurface(to.Surface(), from.Surface(), kBlitModeNoScale);
    EXPECT_EQ(from.Snapshot(), to.Snapshot());
}

TEST(BadInput, SurfacesAndBitmapsOfNoSizeAreReportedAndEmpty)
{
    LogCapture log;
    PixelSurface surface;
    uint8_t byte = 0;
    InitSurface(surface, 0, 4, 0, kRGBA32, &byte);
    EXPECT_TRUE(log.Contains("width <= 0 || height <= 0"));
    EXPECT_EQ(0, surface.width);
    EXPECT_EQ(4, surface.height);
    EXPECT_TRUE(surface.IsEmpty());

    for (const auto& size : {std::pair<int, int>(0, 4), std::pair<int, int>(4, -1), std::pair<int, int>(-2, -2)})
    {
        log.Clear();
        // Two negative sides multiply to a positive size: still nothing is allocated.
        Bitmap bitmap(size.first, size.second, kARGBFloat);
        EXPECT_TRUE(bitmap.IsEmpty());
        EXPECT_EQ(nullptr, bitmap.GetSurface().data);
        EXPECT_TRUE(log.Contains("w <= 0 || h <= 0"));
    }

    log.Clear();
    Bitmap huge(1 << 20, 1 << 20, kARGBFloat);
    EXPECT_TRUE(huge.IsEmpty());
    EXPECT_EQ(1, log.CountOf("Cannot allocate a pixel buffer this large"));

    log.Clear();
    Bitmap fine(3, 2, kARGBFloat);
    ASSERT_FALSE(fine.IsEmpty());
    EXPECT_EQ(48, fine.GetSurface().pitch);
    EXPECT_TRUE(log.IsEmpty());
}

TEST(BadInput, ModesOutsideTheThreeDoNotScale)
{
    TestSurface in(2, 1, kRGBA32);
    in.SetRow(0, {0x04030201, 0x08070605});
    TestSurface out(4, 1, kARGB32);
    for (int mode : {-1, 3, 255})
    {
        out.Fill(0);
        BlitSurface(out.Surface(), in.Surface(), mode);
        EXPECT_EQ((std::vector<uint32_t>{0x03020104, 0x07060508, 0, 0}), out.GetRow(0));
    }
}
} // namespace
