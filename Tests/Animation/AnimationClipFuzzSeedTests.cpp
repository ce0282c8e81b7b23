// The seeds of the clip fuzz target: clips of every form, plain and compressed, in each reader,
// and a damaged one, as the project's writer makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Tests/Animation/AnimationClipFileSupport.h"
#include "Tests/Animation/AnimationClipTestSupport.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace cliptest;
using namespace managertransfertest;

namespace
{
class ClipFuzzSeedTest : public ClipTest
{
};

// The fuzz target's header: reader, flags, first and last frame of the cut.
std::vector<uint8_t> ClipSeed(int reader, uint8_t flags, int8_t firstFrame, int8_t lastFrame,
                              const std::vector<uint8_t>& object)
{
    std::vector<uint8_t> seed(4 + object.size());
    seed[0] = static_cast<uint8_t>(reader);
    seed[1] = flags;
    seed[2] = static_cast<uint8_t>(firstFrame);
    seed[3] = static_cast<uint8_t>(lastFrame);
    std::copy(object.begin(), object.end(), seed.begin() + 4);
    return seed;
}
} // namespace

TEST_F(ClipFuzzSeedTest, SeedsAreClipsOfEveryFormInEveryReader)
{
    fuzzseedcorpus::SeedList seeds;
    for (bool compressed : {false, true})
    {
        AnimationClip* clip = MakeClip(compressed ? "Compressed" : "Plain");
        FillClipOfEveryForm(*clip, 0);
        clip->SetCompressed(compressed);
        const std::string name = compressed ? "compressed" : "plain";
        seeds.push_back({name, ClipSeed(0, 0, 3, 20, Write(*clip))});
        seeds.push_back({name + "-big", ClipSeed(1, 0, 20, 3, WriteBigEndian(*clip))});
        seeds.push_back({name + "-converting-loop", ClipSeed(2, 0x01, 0, 30, Write(*clip))});
        seeds.push_back({name + "-converting-old-name-big", ClipSeed(2, 0x12, -5, 12, WriteBigEndian(*clip))});
    }

    // Keys out of order and a time that is no number, as a damaged file holds them.
    AnimationClip* damaged = MakeClip("Damaged");
    FillClipOfEveryForm(*damaged, 0);
    const std::vector<KeyframeVec3> unordered = {animationtest::Key(1.0f, Vector3f(1, 0, 0)),
                                                 animationtest::Key(0.0f, Vector3f(0, 0, 0))};
    damaged->GetPositionCurves()[0].curve.Assign(unordered.data(), unordered.data() + unordered.size());
    const std::vector<Keyframe> notANumber = {animationtest::Key(std::numeric_limits<float>::quiet_NaN(), 1.0f)};
    damaged->GetFloatCurves()[0].curve.Assign(notANumber.data(), notANumber.data() + notANumber.size());
    seeds.push_back({"damaged", ClipSeed(0, 0x01, 0, 40, Write(*damaged))});
    // A clip cut short.
    seeds.push_back({"cut-short", fuzzseedcorpus::Cut(seeds.front().second, 200)});
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzAnimationClipTransfer", seeds);
}
