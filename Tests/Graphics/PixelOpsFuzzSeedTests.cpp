// The seed corpus of FuzzPixelOps: one input per path through the pixel operations, written by
// the input layout's own writer, with levels made by the block encoders of the tests. Run with
// QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the layout.
#include <gtest/gtest.h>

#include "Fuzz/FuzzPixelOpsInput.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Tests/Graphics/CompressedBlockEncoders.h"
#include "Tests/Graphics/TestBytes.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

using namespace fuzzpixelops;

namespace
{
// Builds a fixed list of named inputs for the pixel operations and hands it to the corpus helpers
// twice: once to check or write the stored files, once to read each one back. Every seed starts
// from one helper that fills in a usable request around a level, and a few then overwrite single
// fields to reach an unusual path. The list must come out the same on each run, since both tests
// rebuild it.
Input Level(int format, int width, int height, std::vector<uint8_t> level)
{
    Input input;
    input.format = static_cast<int8_t>(format);
    input.width = static_cast<int16_t>(width);
    input.height = static_cast<int16_t>(height);
    input.x = 1;
    input.y = 1;
    input.rectangleWidth = 2;
    input.rectangleHeight = 2;
    input.u = 0.3f;
    input.v = 0.7f;
    input.destinationFormat = kTexFormatRGBA32;
    // Rounds up to whole 4x4 blocks, so 6x5 gets an 8x8 destination. Division truncates toward
    // zero, so a width of -8 gives -5 / 4 * 4 = -4 and stays negative.
    input.destinationWidth = static_cast<int16_t>((width + 3) / 4 * 4);
    input.destinationHeight = static_cast<int16_t>((height + 3) / 4 * 4);
    input.level = std::move(level);
    return input;
}

fuzzseedcorpus::SeedList MakePixelOpsSeeds()
{
    const std::vector<uint8_t> picture = Ramp(8 * 8 * 4);
    fuzzseedcorpus::SeedList seeds;
    seeds.emplace_back("dxt1-8x8", WriteInput(Level(kTexFormatDXT1, 8, 8, blockencoders::CompressDXT(picture, 8, 8, false))));
    seeds.emplace_back("dxt5-8x8", WriteInput(Level(kTexFormatDXT5, 8, 8, blockencoders::CompressDXT(picture, 8, 8, true))));
    // 6x5 covers 2x2 blocks of 16 bytes, hence 64 bytes.
    seeds.emplace_back("dxt3-6x5", WriteInput(Level(kTexFormatDXT3, 6, 5, Ramp(64))));
    blockencoders::ETC1Fields fields;
    fields.differential = true;
    fields.flip = true;
    fields.colors[0][0] = 20;
    // Differential mode stores the second colour as a signed 3-bit step from the first: 17 - 20 =
    // -3 fits the range -4 to 3.
    fields.colors[1][0] = 17;
    fields.tableCodewords[0] = 7;
    const std::array<uint8_t, 8> etc = blockencoders::PackETC1Block(fields);
    seeds.emplace_back("etc1-4x4", WriteInput(Level(kTexFormatETC_RGB4, 4, 4, std::vector<uint8_t>(etc.begin(), etc.end()))));
    // Four DXT5 blocks need 64 bytes; this level is one short.
    seeds.emplace_back("short-dxt5", WriteInput(Level(kTexFormatDXT5, 8, 8, Ramp(63))));
    seeds.emplace_back("rgba32-5x3", WriteInput(Level(kTexFormatRGBA32, 5, 3, Ramp(60))));
    seeds.emplace_back("alpha8-7x2-short", WriteInput(Level(kTexFormatAlpha8, 7, 2, Ramp(13))));
    Input argb = Level(kTexFormatARGB32, 4, 4, Ramp(64));
    argb.destinationFormat = kTexFormatRGB565;
    argb.destinationWidth = 9;
    argb.destinationHeight = 3;
    argb.wrapMode = 1;
    argb.u = -1.5f;
    seeds.emplace_back("argb32-scaled-to-565", WriteInput(argb));
    Input floats = Level(kTexFormatARGBFloat, 2, 2, Ramp(64));
    floats.destinationFormat = kTexFormatAlpha8;
    seeds.emplace_back("float-to-alpha8", WriteInput(floats));
    Input outside = Level(kTexFormatRGB24, 4, 4, Ramp(48));
    // Starts left of the 4x4 level and far past its last row, with the largest 16-bit width.
    outside.x = -3;
    outside.y = 32000;
    outside.rectangleWidth = 32767;
    seeds.emplace_back("rectangle-outside", WriteInput(outside));
    for (int format : {0, 9, 13, 29, 30, 33})
        seeds.emplace_back("format-" + std::to_string(format), WriteInput(Level(format, 4, 4, Ramp(64))));
    seeds.emplace_back("negative-size", WriteInput(Level(kTexFormatDXT1, -8, 4, Ramp(64))));
    seeds.emplace_back("zero-size", WriteInput(Level(kTexFormatRGBA32, 0, 0, {})));
    Input narrow = Level(kTexFormatDXT1, 5, 5, Ramp(32));
    // Replaces the rounded 8x8 with the exact size, so the edge blocks reach past the destination.
    narrow.destinationWidth = 5;
    narrow.destinationHeight = 5;
    seeds.emplace_back("dxt1-narrow-destination", WriteInput(narrow));
    return seeds;
}

TEST(FuzzSeedCorpus, PixelOpsSeedsAreWhatTheWriterMakes)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPixelOps", MakePixelOpsSeeds());
}

TEST(FuzzSeedCorpus, PixelOpsSeedsReadBack)
{
    fuzzseedcorpus::CheckSeedsReadBack<Input>(MakePixelOpsSeeds(), kHeaderBytes, ParseInput, WriteInput);
}
} // namespace
