// The seed corpus of FuzzMovie: small movies of every kind the decoder meets (pictures, sound,
// both, sound of three channels, an odd picture at an offset, a stated duration, cut short),
// written by the reference encoders. Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files
// after changing them.
#include <gtest/gtest.h>

#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TestMovieWriter.h"

namespace
{
fuzzseedcorpus::SeedList MakeSeeds()
{
    TestMovieOptions both = FlatColourMovie(16, 16, 3);
    both.audioChannels = 2;
    both.audioRate = 8000;
    both.audioSeconds = 0.2f;
    both.audioComments.push_back("DURATION=0.2");
    TestMovieOptions odd = FlatColourMovie(7, 5, 2);
    odd.pictureX = 3;
    odd.pictureY = 1;
    TestMovieOptions sound;
    sound.audioChannels = 1;
    sound.audioRate = 8000;
    sound.audioSeconds = 0.2f;
    // Sound frames of 6 bytes never fill the sound buffer to its last byte.
    TestMovieOptions threeChannels = sound;
    threeChannels.audioChannels = 3;
    std::vector<uint8_t> cut = WriteTestMovie(FlatColourMovie(16, 16, 4));
    cut.resize(cut.size() * 3 / 4);

    fuzzseedcorpus::SeedList seeds;
    seeds.push_back({"video-16x16", WriteTestMovie(FlatColourMovie(16, 16, 4))});
    seeds.push_back({"video-odd-offset", WriteTestMovie(odd)});
    seeds.push_back({"sound-only", WriteTestMovie(sound)});
    seeds.push_back({"video-and-sound", WriteTestMovie(both)});
    seeds.push_back({"sound-three-channels", WriteTestMovie(threeChannels)});
    seeds.push_back({"video-cut-short", cut});
    return seeds;
}
} // namespace

TEST(MovieFuzzSeeds, StoredSeedsAreWhatTheEncodersWriteNow)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzMovie", MakeSeeds());
}
