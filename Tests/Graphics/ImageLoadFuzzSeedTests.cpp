// The seed corpus of FuzzLoadImage: small PNG and JPEG files of every layout the loader reads,
// whole and cut short, made at test time by libpng and libjpeg, each under its own load options.
// Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the layout.
#include <gtest/gtest.h>

#include "Fuzz/FuzzLoadImageInput.h"
#include "Tests/Graphics/TestBytes.h"
#include "Tests/Graphics/TestImageFiles.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

using namespace fuzzloadimage;

namespace
{
// Takes its argument by value, so the caller's whole file stays intact for the other seeds.
// Integer division rounds down: 100 bytes become 66.
std::vector<uint8_t> CutShort(std::vector<uint8_t> bytes)
{
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

// Builds one PNG and one JPEG and reuses each under several load options, whole and cut short. A
// change to a seed's name, bytes or options calls for the stored files to be written again.
fuzzseedcorpus::SeedList MakeLoadImageSeeds()
{
    // Neither side is a multiple of 4, so DXT compression meets partly filled blocks at the right
    // and upper edges. At 2 bits per pixel a row of 9 takes 18 bits and ends inside its third
    // byte.
    const int w = 9, h = 7;
    TestPNGOptions rgba;
    TestPNGOptions grey;
    grey.colorType = 0;
    grey.bitDepth = 2;
    TestPNGOptions palette;
    palette.colorType = 3;
    palette.transparentIndexZero = true;
    TestPNGOptions wide;
    wide.colorType = 2;
    wide.bitDepth = 16;
    wide.interlaced = true;
    wide.gamma = 0.45;
    // The mask keeps palette indexes within 0..3; a ramp value of 6 becomes 2.
    std::vector<uint8_t> indexes = Ramp(w * h);
    for (uint8_t& index : indexes)
        index &= 3;
    const std::vector<uint8_t> rgbaPNG = MakeTestPNG(w, h, Ramp(w * h * 4), rgba);
    const std::vector<uint8_t> rgbJPEG = MakeTestJPEG(w, h, 3, Ramp(w * h * 3));

    // The start format sits in the options from bit 2 upwards: 1, 2 and 3 become 4, 8 and 12,
    // which are then ORed with the flags.
    const uint8_t dxt1Start = 2 << 2, dxt5Start = 3 << 2, rgbStart = 1 << 2;
    fuzzseedcorpus::SeedList seeds;
    seeds.emplace_back("png-rgba", MakeInput(0, rgbaPNG));
    seeds.emplace_back("png-rgba-compressed-mips", MakeInput(kCompress | kMipMaps | dxt1Start, rgbaPNG));
    seeds.emplace_back("png-grey-2bit", MakeInput(kMipMaps, MakeTestPNG(w, h, Ramp(w * h), grey)));
    seeds.emplace_back("png-palette-trns", MakeInput(kCompress, MakeTestPNG(w, h, indexes, palette)));
    seeds.emplace_back("png-16bit-interlaced-gamma", MakeInput(rgbStart, MakeTestPNG(w, h, Ramp(w * h * 3), wide)));
    seeds.emplace_back("png-cut-short", MakeInput(0, CutShort(rgbaPNG)));
    seeds.emplace_back("jpeg-rgb", MakeInput(rgbStart, rgbJPEG));
    seeds.emplace_back("jpeg-rgb-compressed-mips", MakeInput(kCompress | kMipMaps | dxt5Start, rgbJPEG));
    seeds.emplace_back("jpeg-grey", MakeInput(kCompress, MakeTestJPEG(w, h, 1, Ramp(w * h))));
    seeds.emplace_back("jpeg-cmyk", MakeInput(0, MakeTestJPEG(w, h, 4, Ramp(w * h * 4))));
    seeds.emplace_back("jpeg-cut-short", MakeInput(kMipMaps, CutShort(rgbJPEG)));
    seeds.emplace_back("garbage", MakeInput(kCompress, Ramp(64)));
    return seeds;
}

TEST(FuzzSeedCorpus, LoadImageSeedsAreWhatTheWriterMakes)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzLoadImage", MakeLoadImageSeeds());
}
} // namespace
