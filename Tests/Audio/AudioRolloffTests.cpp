/*
 * Checks how loud a source is at a distance, on three levels. GetRolloffGain is called directly
 * for each mode, a source stored in the older layout is read and its generated curve compared with
 * the old volume formula, and a real mix is measured at two distances. LegacySourceLayout writes
 * the old fields, and SafeReadStored feeds them to a current AudioSource, which has to convert
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace audiotest;
using namespace managertransfertest;

namespace
{
class AudioRolloffTest : public AudioTest
{
};

// An older source: a volume model instead of the roll-off mode and curves.
struct LegacySourceLayout
{
    QUARN_DECLARE_SERIALIZE(AudioSource)
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    PPtr<AudioClip> clip;
    bool playOnAwake = true;
    float volume = 1.0f;
    float pitch = 1.0f;
    float minVolume = 0.0f;
    float maxVolume = 1.0f;
    float rolloffFactor = 0.1f;
    bool loop = true;
};

// The order, names and alignment here are the stored format, so they must not be tidied. Each run
// of one-byte fields is followed by AlignStream so that the next field starts on an aligned
// offset.
template<class TransferFunction>
void LegacySourceLayout::Transfer(TransferFunction& transfer)
{
    // Marks the data as version 1; the current AudioSource stores version 2.
    transfer.SetFieldVersion(1);
    transfer.Transfer(gameObject, "m_GameObject");
    transfer.Transfer(enabled, "m_Enabled");
    transfer.AlignStream();
    transfer.Transfer(clip, "m_audioClip");
    transfer.Transfer(playOnAwake, "m_PlayOnAwake");
    transfer.AlignStream();
    transfer.Transfer(volume, "m_Volume");
    transfer.Transfer(pitch, "m_Pitch");
    transfer.Transfer(minVolume, "m_MinVolume");
    transfer.Transfer(maxVolume, "m_MaxVolume");
    transfer.Transfer(rolloffFactor, "m_RolloffFactor");
    transfer.Transfer(loop, "Loop");
    transfer.AlignStream();
}
} // namespace

TEST_F(AudioRolloffTest, GainByModeAndDistance)
{
    AudioManager* manager = StartManager();
    // No clip is needed, because the gain is computed from the source's settings and the manager's
    // scale alone.
    AudioSource* source = MakeSource(nullptr);
    struct Row
    {
        const char* name;
        int mode;
        float minDistance;
        float maxDistance;
        float rolloffScale;
        float distance;
        float gain;
    };
    // The logarithmic rows fit min / (min + scale x (distance - min)): at 2 with min 1 and scale 2
    // that is 1/3, and at 0.5 it rises to 2, so it is not capped at 1. The linear row half way is
    // (10 - 6) / (10 - 2) = 0.5. Equal min and max would divide by zero there, and the gain is 1.
    const Row rows[] = {
        {"logarithmic, min 1, at 2", AudioSource::kRolloffLogarithmic, 1, 500, 1, 2, 0.5f},
        {"logarithmic, roll-off scale 2, at 2", AudioSource::kRolloffLogarithmic, 1, 500, 2, 2, 1.0f / 3.0f},
        {"logarithmic inside min", AudioSource::kRolloffLogarithmic, 1, 500, 1, 0.5f, 2.0f},
        {"logarithmic beyond max keeps falling", AudioSource::kRolloffLogarithmic, 1, 10, 1, 20, 0.05f},
        {"linear at min", AudioSource::kRolloffLinear, 2, 10, 1, 2, 1.0f},
        {"linear at max", AudioSource::kRolloffLinear, 2, 10, 1, 10, 0.0f},
        {"linear half way", AudioSource::kRolloffLinear, 2, 10, 1, 6, 0.5f},
        {"linear with min equal to max", AudioSource::kRolloffLinear, 5, 5, 1, 100, 1.0f},
        {"custom at 5", AudioSource::kRolloffCustom, 1, 500, 1, 5, 0.5f},
        {"custom beyond its last key", AudioSource::kRolloffCustom, 1, 500, 1, 50, 0.0f},
        {"custom before its first key", AudioSource::kRolloffCustom, 1, 500, 1, -3, 1.0f},
        {"unknown mode", 7, 1, 500, 1, 50, 1.0f},
    };
    // Falls from 1 at distance 0 to 0 at 10, so 5 gives 0.5; outside the keys the nearest end
    // value holds.
    Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(10.0f, 0.0f)};
    source->GetCustomRolloffCurve().Assign(keys, keys + 2);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        source->SetRolloffMode(row.mode);
        // Raised first so that the new min never meets a smaller max left by the row before. The
        // row's own max goes last, when its min is already in place.
        source->SetMaxDistance(1000.0f);
        source->SetMinDistance(row.minDistance);
        source->SetMaxDistance(row.maxDistance);
        manager->SetRolloffScale(row.rolloffScale);
        EXPECT_NEAR(row.gain, source->GetRolloffGain(row.distance), 1e-5f);
    }
}

TEST_F(AudioRolloffTest, AnOldSourceGetsACustomCurveSampledAtDoublingDistances)
{
    AudioSource* source = MakeSource(nullptr);
    LegacySourceLayout stored;
    stored.rolloffFactor = 0.5f;
    stored.volume = 0.8f;
    stored.maxVolume = 0.9f;
    stored.minVolume = 0.05f;
    SafeReadStored(*source, stored);

    EXPECT_EQ(AudioSource::kRolloffCustom, source->GetRolloffMode());
    EXPECT_TRUE(source->GetLoop());
    EXPECT_EQ(500.0f, source->GetMaxDistance());
    const AnimationCurve& curve = source->GetCustomRolloffCurve();
    std::vector<float> expectedTimes = {0.0f};
    // Runs 0.1, 0.2, 0.4 and so on up to 409.6, 13 values; the next, 819.2, is past the end. With
    // the keys at 0 and 500 that makes 15.
    for (float s = 0.1f; s < 500.0f; s *= 2.0f)
        expectedTimes.push_back(s);
    expectedTimes.push_back(500.0f);
    ASSERT_EQ(static_cast<int>(expectedTimes.size()), curve.GetKeyCount());
    EXPECT_NEAR(409.6f, curve.GetKey(curve.GetKeyCount() - 2).time, 1e-3f);
    // The old formula with the stored numbers. At 0 the divisor is 0.5 and 0.8 / 0.5 = 1.6 is cut
    // to the max volume 0.9; at 500 it is 250.5 and the result of about 0.003 is raised to the min
    // volume 0.05. In between, at 1.6, it gives 0.8 / 1.3, about 0.615.
    auto oldGain = [](float d) {
        const float divisor = 1.0f + (d - 1.0f) * 0.5f;
        const float g = divisor > 0.0f ? 0.8f / divisor : 0.8f;
        return std::max(std::min(g, 0.9f), 0.05f);
    };
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(expectedTimes[static_cast<size_t>(i)], curve.GetKey(i).time);
        EXPECT_NEAR(oldGain(curve.GetKey(i).time), curve.GetKey(i).value, 1e-6f);
    }
}

// The whole path: the sound system asks the source's roll-off for a 3D channel at the listener's
// distance; at 2 the tone is half (6 dB below) its level at 1.
TEST_F(AudioRolloffTest, ALogarithmicSourceIsSixDecibelsQuieterAtTwiceTheDistance)
{
    AudioManager* manager = StartManager();
    AudioClip* clip = MakeClip(MakeWAV(MakeTone(440.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1),
                               kSoundTypeWav, AudioClip::kDecompressOnLoad, true);
    MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    double levels[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i)
    {
        // Straight ahead at distance 1, then 2, so the direction stays the same and only the
        // distance changes the level.
        AudioSource* source = MakeSource(clip, Vector3f(0.0f, 0.0f, static_cast<float>(i + 1)));
        source->Play();
        manager->Update();
        // A short mix between two updates lets the roll-off gain take hold before the measured
        // stretch.
        Mix(480);
        manager->Update();
        const std::vector<float> mixed = Mix(9600);
        levels[i] = RootMeanSquare(mixed, 0) + RootMeanSquare(mixed, 1);
        // Silences this source so that it does not add to the next level.
        source->Stop();
    }
    // Guards the division below. Half the level is 20 x log10(0.5) = -6.02 dB.
    ASSERT_GT(levels[0], 0.0);
    EXPECT_NEAR(-6.02, 20.0 * std::log10(levels[1] / levels[0]), 0.5);
}
