// The seed corpus of FuzzBlitSurface: one input per path through the blitter, written by the
// input layout's own writer. Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after
// changing the layout.
#include <gtest/gtest.h>

#include "Fuzz/FuzzBlitSurfaceInput.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

// Inside the layout's namespace: the format indices below are its own, not the pixel formats of
// the other prcore tests.
namespace fuzzblitsurface
{
namespace
{
// Indices into kFormats.
enum
{
    // The numbers must follow the order of kFormats, or a seed would quietly cover another format
    // than its name says. Index 3 has no name here because no seed uses it. A description with
    // kCustom carries its format in its custom fields instead.
    kI8 = 0,
    kRGB332 = 1,
    kRGB565 = 2,
    kARGB1555 = 4,
    kARGB4444 = 5,
    kARGB8888 = 6,
    kAlpha8 = 7,
    kRGB24 = 8,
    kRGBA32 = 9,
    kARGB32 = 10,
    kARGBFloat = 11,
    kRGBFloat = 12,
    kCustom = 255,
};

// Builds a description in the layout's narrow field types. Negative sides and pitch changes are
// passed on as they are, since some seeds are meant to describe malformed surfaces.
SurfaceDescription Surface(int width, int height, uint8_t format, int pitchChange = 0)
{
    SurfaceDescription surface;
    surface.width = static_cast<int16_t>(width);
    surface.height = static_cast<int16_t>(height);
    surface.pitchChange = static_cast<int8_t>(pitchChange);
    surface.formatIndex = format;
    return surface;
}

// Serialises one blit. Every blit seed carries the same pixel bytes, so seeds differ only in their
// two surfaces and the mode: 0 in the plain conversions, 1 in the nearest seeds and 2 in the
// filtered ones.
std::vector<uint8_t> Blit(const SurfaceDescription& destination, const SurfaceDescription& source, int mode)
{
    Input input;
    input.operation = kOperationBlit;
    input.mode = static_cast<int8_t>(mode);
    input.destination = destination;
    input.source = source;
    input.pixels = {0x00, 0xff, 0x12, 0x80, 0x3f, 0x7f, 0xc0, 0x01, 0x00, 0x00, 0x80, 0x3f};
    return WriteInput(input);
}

// Builds the named inputs from constants alone, so both tests below get identical lists from
// separate calls. Adding randomness or outside state here would make the seed bytes change from
// run to run.
fuzzseedcorpus::SeedList MakeSeeds()
{
    fuzzseedcorpus::SeedList seeds;
    seeds.emplace_back("convert-565-to-8888", Blit(Surface(5, 3, kARGB8888), Surface(5, 3, kRGB565), 0));
    seeds.emplace_back("convert-overlap-padded", Blit(Surface(4, 5, kARGB32, 3), Surface(6, 2, kRGBA32, 5), 0));
    seeds.emplace_back("nearest-enlarge", Blit(Surface(9, 7, kRGB24), Surface(2, 3, kRGB24), 1));
    seeds.emplace_back("nearest-convert", Blit(Surface(3, 3, kAlpha8), Surface(7, 2, kARGB1555), 1));
    seeds.emplace_back("filtered-shrink-4444", Blit(Surface(3, 2, kARGB4444), Surface(8, 5, kARGB4444), 2));
    seeds.emplace_back("filtered-enlarge-332", Blit(Surface(11, 4, kRGB332), Surface(3, 2, kRGB332), 2));
    seeds.emplace_back("filtered-intensity", Blit(Surface(5, 5, kI8), Surface(2, 9, kI8), 2));
    seeds.emplace_back("float-to-bytes-filtered", Blit(Surface(3, 3, kRGBA32), Surface(4, 2, kARGBFloat), 2));
    seeds.emplace_back("bytes-to-float-nearest", Blit(Surface(5, 2, kARGBFloat), Surface(2, 2, kARGB32), 1));
    seeds.emplace_back("float-formats-mixed", Blit(Surface(2, 2, kRGBFloat), Surface(3, 3, kARGBFloat), 2));
    seeds.emplace_back("float-view-padded", Blit(Surface(2, 2, kARGB32), Surface(2, 3, kARGBFloat, 32), 0));
    seeds.emplace_back("wide-source-refused", Blit(Surface(2, 1, kARGB8888), Surface(32768, 1, kARGB8888), 1));
    seeds.emplace_back("short-pitch", Blit(Surface(4, 4, kRGB565, -1), Surface(4, 4, kARGB8888), 0));
    seeds.emplace_back("negative-sides", Blit(Surface(-3, 4, kRGB565), Surface(4, -4, kARGB8888), 2));

    // Three 4-bit masks fill 12 bits, a pixel size that is not a whole number of bytes.
    SurfaceDescription twelveBits = Surface(3, 3, kCustom);
    twelveBits.custom.bits = 12;
    twelveBits.custom.kind = 1;
    twelveBits.custom.masks[0] = 0xf00;
    twelveBits.custom.masks[1] = 0x0f0;
    twelveBits.custom.masks[2] = 0x00f;
    seeds.emplace_back("custom-twelve-bits", Blit(twelveBits, Surface(2, 2, kRGB565), 1));
    // In float formats a mask bit gives the index of a float. A 64-bit pixel holds floats 0 and 1,
    // so 1u << 5 names one outside the pixel.
    SurfaceDescription floatOutside = Surface(2, 2, kCustom);
    floatOutside.custom.bits = 64;
    floatOutside.custom.kind = 2;
    floatOutside.custom.masks[0] = 1u << 5;
    seeds.emplace_back("custom-float-outside", Blit(floatOutside, Surface(2, 2, kARGBFloat), 0));

    Input clear;
    clear.operation = kOperationClear;
    clear.colour = 0x80ff8000;
    clear.channelMask = 3;
    clear.destination = Surface(3, 3, kARGB4444, 2);
    seeds.emplace_back("clear-4444-padded", WriteInput(clear));
    // The same Input is reused after its first form has been written, so the colour carries over
    // while the surface and channel mask change to float and alpha only.
    clear.destination = Surface(2, 2, kARGBFloat);
    clear.channelMask = 2;
    seeds.emplace_back("clear-float-alpha", WriteInput(clear));

    Input flip;
    flip.operation = kOperationFlip;
    // Five rows leave row 2 in the middle, and the pitch change of 1 puts the rows off the tight
    // pitch of 9 bytes.
    flip.destination = Surface(3, 5, kRGB24, 1);
    flip.pixels = {1, 2, 3, 4, 5, 6, 7};
    seeds.emplace_back("flip-odd-padded", WriteInput(flip));
    return seeds;
}

TEST(FuzzSeedCorpus, BlitSurfaceSeedsAreWhatTheWriterMakes)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzBlitSurface", MakeSeeds());
}

TEST(FuzzSeedCorpus, BlitSurfaceSeedsReadBack)
{
    // Passing the parser and the writer together ties them to each other, so a layout change has
    // to be made in both.
    fuzzseedcorpus::CheckSeedsReadBack<Input>(MakeSeeds(), kHeaderBytes, ParseInput, WriteInput);
}
} // namespace
} // namespace fuzzblitsurface
