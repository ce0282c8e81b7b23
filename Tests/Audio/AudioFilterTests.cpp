// The filter components on the manual output: the chain on a source's Wet Group and on the FX group
// for the listener, bypass while disabled, the load-time clamps and the reverb filter's presets.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>

#include "External/SoundSystem/SoundReverbPresets.h"
#include "Runtime/Audio/AudioChorusFilter.h"
#include "Runtime/Audio/AudioDistortionFilter.h"
#include "Runtime/Audio/AudioEchoFilter.h"
#include "Runtime/Audio/AudioHighPassFilter.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace audiotest;

namespace
{
// Loading cases store this where a default is expected back. NaN is unequal even to itself, so a
// NaN that came through fails a float comparison, and the one test that wants NaN kept uses
// std::isnan.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lists a group's units in index order. The tests compare the whole vector, so an extra, missing
// or misplaced unit fails them.
std::vector<SoundLayer::DSP*> ChainOf(SoundLayer::ChannelGroup* group)
{
    std::vector<SoundLayer::DSP*> units;
    int count = 0;
    // A null group or a failed count gives an empty list, the same answer as a group without
    // units.
    if (group == nullptr || group->getNumDSPs(&count) != kSoundOK)
        return units;
    for (int i = 0; i < count; ++i)
    {
        SoundLayer::DSP* unit = nullptr;
        EXPECT_EQ(kSoundOK, group->getDSP(i, &unit));
        units.push_back(unit);
    }
    return units;
}

// Dereferences the filter's unit, so the filter must have one when this is called. The same holds
// for UnitParameter.
bool Bypassed(AudioFilter& filter)
{
    bool bypass = false;
    EXPECT_EQ(kSoundOK, filter.GetDSP()->getBypass(&bypass));
    return bypass;
}

// The index is the unit's own parameter number, not a field constant of the component. The tests
// read 0 as the low-pass cutoff, 0 and 1 as the echo's delay and decay, and 1 and 4 as the
// reverb's room and decay time.
float UnitParameter(AudioFilter& filter, int index)
{
    float value = 0.0f;
    EXPECT_EQ(kSoundOK, filter.GetDSP()->getParameter(index, &value));
    return value;
}

// Takes a ratio of amplitudes, hence 20 and not 10: a ratio of 0.5 is about -6 dB, and -24 dB is
// about 0.063. A ratio of zero gives minus infinity, which also satisfies an upper bound.
double Decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// The gain at a frequency of an impulse response (48 kHz), by its Fourier sum.
double ResponseAt(const std::vector<float>& response, double frequency)
{
    std::complex<double> sum = 0.0;
    // Each sample is turned by its phase at this one frequency and added up. At 0 Hz every factor
    // is 1, so the result is the absolute sum of the samples; at 12 kHz each sample turns a
    // quarter circle further.
    for (size_t n = 0; n < response.size(); ++n)
        sum += static_cast<double>(response[n]) * std::polar(1.0, -2.0 * M_PI * frequency * n / kOutputRate);
    return std::abs(sum);
}

// What the listener's low-pass and echo do to an impulse, read off the mix: the frequency where
// the direct part has fallen 3 dB below its level at 0 Hz, and the distance from the direct peak
// to the first echo.
struct MeasuredChain
{
    // A multiple of 10 Hz, or 0 when no step below 24 kHz falls under the 3 dB mark.
    double cutoffHz;
    long echoDelaySamples;
};

// Finds the largest sample by magnitude, measures the response of a short window around it, then
// looks for the echo behind that window. The mix must run at least 400 samples past the peak, or
// the window would reach beyond its end.
MeasuredChain MeasureChain(const std::vector<float>& stereo)
{
    const std::vector<float> left = SoundFixtures::Left(stereo);
    size_t peak = 0;
    // The strict comparison keeps the earliest of equally large samples.
    for (size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > std::fabs(left[peak]))
            peak = i;
    // The direct part: well before any echo of 10 ms or more.
    const std::vector<float> direct(left.begin() + static_cast<std::ptrdiff_t>(peak) - std::min<size_t>(peak, 16),
                                    left.begin() + static_cast<std::ptrdiff_t>(peak) + 400);
    // The window starts up to 16 samples before the peak, fewer if the peak is nearer the start,
    // and ends 400 after it. At 48 kHz that is 8.3 ms, so an echo 10 ms (480 samples) away stays
    // out of the sum.
    const double atZero = ResponseAt(direct, 0.0);
    double cutoff = 0.0;
    // A cutoff still at zero means not found yet and keeps the loop going, so the first step under
    // the mark wins. The answer can lie up to 10 Hz above the true crossing.
    for (double f = 10.0; f < 24000.0 && cutoff == 0.0; f += 10.0)
        if (ResponseAt(direct, f) < atZero / std::sqrt(2.0))
            cutoff = f;
    size_t echo = peak + 400;
    // Takes the loudest sample after the window. Echoes that decay grow quieter with each repeat,
    // so the loudest is the first one.
    for (size_t i = peak + 400; i < left.size(); ++i)
        if (std::fabs(left[i]) > std::fabs(left[echo]))
            echo = i;
    return {cutoff, static_cast<long>(echo) - static_cast<long>(peak)};
}

class AudioFilterTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        StartManager();
        // The tone is three octaves above the 1 kHz cutoff the tests use. A second-order low-pass
        // loses about 12 dB per octave, some 36 dB in all, which leaves room under the 24 dB the
        // tests ask for.
        m_HighTone = MakeClip(MakeWAV(MakeTone(8000.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1), kSoundTypeWav);
    }

    // The tone's level over a tenth of a second, once filters settled.
    double Level()
    {
        // This first 20 ms is mixed and thrown away, so the change just made to a filter does not
        // colour the reading. Each call therefore moves playback on by 120 ms in total.
        Mix(kOutputRate / 50);
        return RootMeanSquare(Mix(kOutputRate / 10));
    }

    // Writes the filter, reads it into a new one and completes the load as a file would.
    template<class T>
    T* Reload(T& original)
    {
        // The cast relies on T::kClassID naming the class T itself.
        T* loaded = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        Track(loaded);
        managertransfertest::Read(*loaded, managertransfertest::Write(original));
        // Callers look at the fields after both the read and this step, so a clamp made in either
        // one counts.
        managertransfertest::CompleteLoad(*loaded);
        return loaded;
    }

    AudioClip* m_HighTone = nullptr;
};
} // namespace

TEST_F(AudioFilterTest, AFilterAddedToAPlayingSourceJoinsTheEndOfItsChainAtOnce)
{
    AudioSource* source = MakeSource(m_HighTone);
    GameObject& gameObject = *source->GetGameObjectPtr();
    AudioEchoFilter* echo = AddComponent<AudioEchoFilter>(gameObject);
    source->Play();
    m_Manager->Update();
    const double open = Level();
    // Makes sure the tone is really heard before its level is used as a divisor below. A 0.5 sine
    // has an RMS of 0.354 before the centre gain, so 0.3 leaves some margin.
    ASSERT_GT(open, 0.3 * SoundFixtures::kMonoCentreGain);
    EXPECT_EQ(std::vector<SoundLayer::DSP*>{echo->GetDSP()}, ChainOf(source->GetWetGroup()));

    // No manager update runs between adding this filter and reading the chain, so adding it must
    // rebuild the chain by itself.
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(gameObject);
    lowPass->SetCutoffFrequency(1000.0f);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<SoundLayer::DSP*>{echo->GetDSP(), lowPass->GetDSP()}), ChainOf(source->GetWetGroup()));
    EXPECT_LE(Decibels(Level() / open), -24.0) << "the 8 kHz tone through a 1 kHz low-pass";
}

TEST_F(AudioFilterTest, ADisabledFilterStaysInTheChainBypassedAndEnablingPushesItsParameters)
{
    AudioSource* source = MakeSource(m_HighTone);
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*source->GetGameObjectPtr());
    lowPass->SetCutoffFrequency(1000.0f);
    source->Play();
    m_Manager->Update();
    const double filtered = Level();

    lowPass->SetEnabled(false);
    // An assertion that stops the test, because the next line dereferences the unit.
    ASSERT_NE(nullptr, lowPass->GetDSP());
    EXPECT_TRUE(Bypassed(*lowPass));
    EXPECT_EQ(std::vector<SoundLayer::DSP*>{lowPass->GetDSP()}, ChainOf(source->GetWetGroup()));
    const double bypassed = Level();
    // The level must rise by at least 24 dB, which shows that the bypassed unit passes the tone
    // although it still sits in the chain.
    EXPECT_GT(Decibels(bypassed / filtered), 24.0);

    // A change while disabled reaches the unit when the filter is enabled again.
    lowPass->GetDSP()->setParameter(0, 20000.0f);
    // The 20000 above went straight to the unit, while the component still holds 1000. Reading
    // 1000 afterwards proves that enabling writes the component's values again and does not just
    // clear the bypass.
    lowPass->SetEnabled(true);
    EXPECT_FALSE(Bypassed(*lowPass));
    EXPECT_FLOAT_EQ(1000.0f, UnitParameter(*lowPass, 0));
    EXPECT_NEAR(0.0, Decibels(Level() / filtered), 1.0);
}

TEST_F(AudioFilterTest, OnAGameObjectWithASourceAndAListenerEachUnitSitsInTheChainAppliedLast)
{
    AudioSource* source = MakeSource(m_HighTone);
    GameObject& gameObject = *source->GetGameObjectPtr();
    AudioListener* listener = AddComponent<AudioListener>(gameObject);
    source->Play();
    m_Manager->Update();
    AudioDistortionFilter* distortion = AddComponent<AudioDistortionFilter>(gameObject);
    const std::vector<SoundLayer::DSP*> unit = {distortion->GetDSP()};

    // Applied explicitly, so the starting point does not depend on which chain took the unit when
    // the filter was added.
    source->ApplyFilters();
    EXPECT_EQ(unit, ChainOf(source->GetWetGroup()));
    EXPECT_TRUE(ChainOf(m_Manager->GetChannelGroupFX()).empty());
    listener->ApplyFilters();
    EXPECT_EQ(unit, ChainOf(m_Manager->GetChannelGroupFX()));
    // The filter has a single unit, so the listener's chain gains it by taking it out of the
    // source's Wet Group.
    EXPECT_TRUE(ChainOf(source->GetWetGroup()).empty());
}

TEST_F(AudioFilterTest, AListenersFilterShapesEverySourceExceptThoseThatBypassEffects)
{
    AudioListener* listener = MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*listener->GetGameObjectPtr());
    lowPass->SetCutoffFrequency(1000.0f);
    EXPECT_EQ(std::vector<SoundLayer::DSP*>{lowPass->GetDSP()}, ChainOf(m_Manager->GetChannelGroupFX()));
    for (bool bypassEffects : {false, true})
    {
        SCOPED_TRACE(bypassEffects ? "bypassing effects" : "through effects");
        AudioSource* source = MakeSource(m_HighTone);
        source->SetBypassEffects(bypassEffects);
        source->Play();
        m_Manager->Update();
        const double level = Level();
        // Each pass makes its own source; without this stop the first one could still sound in the
        // second pass's level.
        source->Stop();
        // A 0.5 sine reads 0.354, -3 dB in each ear from the middle.
        const double unfiltered = 0.5 / std::sqrt(2.0) * SoundFixtures::kMonoCentreGain;
        // Half a decibel is about 6 percent of amplitude, so the bypassing source has to match the
        // computed level closely.
        if (bypassEffects)
            EXPECT_NEAR(0.0, Decibels(level / unfiltered), 0.5);
        else
            EXPECT_LE(Decibels(level / unfiltered), -24.0);
    }
}

TEST_F(AudioFilterTest, LoadingClampsEveryFieldAndTakesANonFiniteOneAsItsDefault)
{
    GameObject* gameObject = MakeGameObject(Vector3f(0.0f, 0.0f, 0.0f));
    AudioEchoFilter* echo = AddComponent<AudioEchoFilter>(*gameObject);
    AudioChorusFilter* chorus = AddComponent<AudioChorusFilter>(*gameObject);
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*gameObject);
    AudioHighPassFilter* highPass = AddComponent<AudioHighPassFilter>(*gameObject);
    AudioDistortionFilter* distortion = AddComponent<AudioDistortionFilter>(*gameObject);
    AudioReverbFilter* reverb = AddComponent<AudioReverbFilter>(*gameObject);

    struct UnsignedCase
    {
        uint32_t stored;
        uint32_t loaded;
    };
    // 3 rises to the lower limit of 10 and 9000 drops to the upper limit of 5000. 0xFFFFFFF6 is
    // -10 when read as a signed 32-bit number and loads as 10, not 5000, so such a value counts as
    // negative. 700 lies in range and stays.
    for (const UnsignedCase& c : {UnsignedCase{3, 10}, UnsignedCase{9000, 5000}, UnsignedCase{0xFFFFFFF6u, 10},
                                  UnsignedCase{700, 700}})
    {
        SCOPED_TRACE(c.stored);
        echo->SetDelay(c.stored);
        EXPECT_EQ(c.stored, echo->GetDelay()) << "a setter stores what it is given";
        // The clamped value is read from the new component; the original keeps what the setter
        // stored.
        EXPECT_EQ(c.loaded, Reload(*echo)->GetDelay());
    }

    struct FloatCase
    {
        const char* what;
        std::function<void(float)> set;
        std::function<float()> load;
        float stored;
        float loaded;
    };
    // Finite values outside a range move to the nearer limit, such as a resonance of 50 to 10. NaN
    // and infinity take the field's default instead, so an infinite high-pass cutoff becomes 5000
    // and not the upper limit. The reflections delay of 7 comes back unchanged.
    const FloatCase cases[] = {
        {"chorus delay", [&](float v) { chorus->Set(AudioChorusFilter::kDelay, v); },
         [&] { return Reload(*chorus)->Get(AudioChorusFilter::kDelay); }, 0.0f, 0.1f},
        {"chorus feedback", [&](float v) { chorus->Set(AudioChorusFilter::kFeedback, v); },
         [&] { return Reload(*chorus)->Get(AudioChorusFilter::kFeedback); }, kNaN, 0.0f},
        {"echo decay", [&](float v) { echo->SetDecayRatio(v); }, [&] { return Reload(*echo)->GetDecayRatio(); }, kNaN,
         0.5f},
        {"low-pass cutoff", [&](float v) { lowPass->SetCutoffFrequency(v); },
         [&] { return Reload(*lowPass)->GetCutoffFrequency(); }, kNaN, 5000.0f},
        {"low-pass resonance", [&](float v) { lowPass->SetLowpassResonanceQ(v); },
         [&] { return Reload(*lowPass)->GetLowpassResonanceQ(); }, 50.0f, 10.0f},
        {"high-pass cutoff", [&](float v) { highPass->SetCutoffFrequency(v); },
         [&] { return Reload(*highPass)->GetCutoffFrequency(); }, std::numeric_limits<float>::infinity(), 5000.0f},
        {"distortion", [&](float v) { distortion->SetDistortionLevel(v); },
         [&] { return Reload(*distortion)->GetDistortionLevel(); }, -2.0f, 0.0f},
        {"reverb decay", [&](float v) { reverb->Set(AudioReverbFilter::kDecayTime, v); },
         [&] { return Reload(*reverb)->Get(AudioReverbFilter::kDecayTime); }, kNaN, 1.0f},
        {"reverb LF reference", [&](float v) { reverb->Set(AudioReverbFilter::kLFReference, v); },
         [&] { return Reload(*reverb)->Get(AudioReverbFilter::kLFReference); }, 20000.0f, 10000.0f},
        {"reverb reflections delay", [&](float v) { reverb->Set(AudioReverbFilter::kReflectionsDelay, v); },
         [&] { return Reload(*reverb)->Get(AudioReverbFilter::kReflectionsDelay); }, 7.0f, 7.0f},
    };
    for (const FloatCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Stored values stay in the shared components from case to case, so each case reads back
        // just the field it set.
        c.set(c.stored);
        EXPECT_FLOAT_EQ(c.loaded, c.load());
    }
}

// A script setter stores the value as it comes: the field keeps it until the next load, and the
// unit holds it to its own range, so nothing heard goes wrong.
TEST_F(AudioFilterTest, AnOutOfRangeValueFromASetterReachesTheUnitWhichHoldsItToItsRange)
{
    AudioSource* source = MakeSource(m_HighTone);
    AudioEchoFilter* echo = AddComponent<AudioEchoFilter>(*source->GetGameObjectPtr());
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*source->GetGameObjectPtr());
    source->Play();
    m_Manager->Update();
    echo->SetDecayRatio(40.0f);
    // The unit ends at its upper limit of 5000 for this value, unlike loading, where a delay with
    // the top bit set goes to the lower limit.
    echo->SetDelay(0xFFFFFFFFu);
    lowPass->SetCutoffFrequency(kNaN);
    EXPECT_FLOAT_EQ(40.0f, echo->GetDecayRatio());
    EXPECT_TRUE(std::isnan(lowPass->GetCutoffFrequency()));
    EXPECT_FLOAT_EQ(1.0f, UnitParameter(*echo, 1));
    EXPECT_FLOAT_EQ(5000.0f, UnitParameter(*echo, 0));
    EXPECT_FLOAT_EQ(5000.0f, UnitParameter(*lowPass, 0));
    // A full second is mixed because a NaN that enters a filter with feedback stays in its state
    // and would spoil the samples that follow.
    const std::vector<float> mixed = Mix(kOutputRate);
    size_t nonFinite = 0;
    for (float sample : mixed)
        nonFinite += std::isfinite(sample) ? 0 : 1;
    EXPECT_EQ(0u, nonFinite);
}

TEST_F(AudioFilterTest, AReverbFilterWithAPresetAnswersThePresetsValuesAndTheUserIndexKeepsThem)
{
    GameObject* gameObject = MakeGameObject(Vector3f(0.0f, 0.0f, 0.0f));
    AudioReverbFilter* reverb = AddComponent<AudioReverbFilter>(*gameObject);
    gameObject->Activate();
    EXPECT_EQ(AudioReverbFilter::kUserPreset, reverb->GetReverbPreset());
    // These two values are set before the presets are walked through and must survive every one of
    // them.
    reverb->Set(AudioReverbFilter::kDryLevel, -300.0f);
    reverb->Set(AudioReverbFilter::kReflectionsDelay, 0.02f);

    for (int index = 0; index < kSoundReverbPresetCount; ++index)
    {
        SCOPED_TRACE(index);
        const SoundReverbProperties& preset = *GetSoundReverbPreset(index);
        reverb->SetReverbPreset(index);
        // With a preset chosen, writes to its members have no visible effect: the getters below
        // still answer the preset's room and decay time, not -1 and 19.
        reverb->Set(AudioReverbFilter::kRoom, -1.0f);
        reverb->Set(AudioReverbFilter::kDecayTime, 19.0f);
        EXPECT_FLOAT_EQ(static_cast<float>(preset.Room), reverb->Get(AudioReverbFilter::kRoom));
        EXPECT_FLOAT_EQ(preset.DecayTime, reverb->Get(AudioReverbFilter::kDecayTime));
        EXPECT_FLOAT_EQ(static_cast<float>(preset.Reverb), reverb->Get(AudioReverbFilter::kReverbLevel));
        EXPECT_FLOAT_EQ(preset.Density, reverb->Get(AudioReverbFilter::kDensity));
        EXPECT_FLOAT_EQ(-300.0f, reverb->Get(AudioReverbFilter::kDryLevel)) << "not a preset's member";
        EXPECT_FLOAT_EQ(0.02f, reverb->Get(AudioReverbFilter::kReflectionsDelay)) << "not a preset's member";
        EXPECT_FLOAT_EQ(static_cast<float>(preset.Room), UnitParameter(*reverb, 1));
    }

    const SoundReverbProperties& last = *GetSoundReverbPreset(kSoundReverbPresetCount - 1);
    reverb->SetReverbPreset(AudioReverbFilter::kUserPreset);
    // Going back to the user index keeps the last preset's values as the starting point, and from
    // here setters count again.
    EXPECT_FLOAT_EQ(last.DecayTime, reverb->Get(AudioReverbFilter::kDecayTime));
    reverb->Set(AudioReverbFilter::kDecayTime, 3.0f);
    EXPECT_FLOAT_EQ(3.0f, reverb->Get(AudioReverbFilter::kDecayTime));
    EXPECT_FLOAT_EQ(3.0f, UnitParameter(*reverb, 4));
    // Changing the decay time leaves the other values taken from the preset as they were.
    EXPECT_FLOAT_EQ(static_cast<float>(last.Room), reverb->Get(AudioReverbFilter::kRoom));
}

TEST_F(AudioFilterTest, ClosingTheSoundSystemReleasesEveryUnitAndTheListenerChainComesBackAfterAReload)
{
    AudioListener* listener = MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    AudioLowPassFilter* onListener = AddComponent<AudioLowPassFilter>(*listener->GetGameObjectPtr());
    GameObject* alone = MakeGameObject(Vector3f(0.0f, 0.0f, 0.0f));
    // This filter's game object has neither a source nor a listener, so after the reload there is
    // no chain to bring its unit back.
    AudioEchoFilter* elsewhere = AddComponent<AudioEchoFilter>(*alone);
    alone->Activate();
    ASSERT_NE(nullptr, onListener->GetDSP());
    ASSERT_NE(nullptr, elsewhere->GetDSP());

    m_Manager->ReloadFMODSounds();
    EXPECT_EQ(nullptr, elsewhere->GetDSP()) << "a unit of the closed system is not kept";
    ASSERT_NE(nullptr, onListener->GetDSP());
    // The FX group is asked for again after the reload, because the earlier group belonged to the
    // closed system.
    EXPECT_EQ(std::vector<SoundLayer::DSP*>{onListener->GetDSP()}, ChainOf(m_Manager->GetChannelGroupFX()));
}

// The source's 3D update closes a low-pass filter on its game object by the level curve at the
// listener's distance; a curve of one key leaves the cutoff alone.
TEST_F(AudioFilterTest, ALowPassLevelCurveSetsTheCutoffByTheListenersDistance)
{
    MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    AudioSource* source = MakeSource(m_HighTone, Vector3f(0.0f, 0.0f, 5.0f));
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*source->GetGameObjectPtr());
    lowPass->SetCutoffFrequency(3000.0f);
    // The curve is assigned as a pointer range, so one key runs from its address to one past it.
    const Keyframe single(0.0f, 1.0f);
    lowPass->GetCustomLowpassLevelCurve().Assign(&single, &single + 1);
    source->Play();
    m_Manager->Update();
    m_Manager->Update();
    // The source is 5 units from the listener, yet the cutoff set by hand must outlast both
    // updates.
    EXPECT_FLOAT_EQ(3000.0f, lowPass->GetCutoffFrequency());

    const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(10.0f, 1.0f)};
    lowPass->GetCustomLowpassLevelCurve().Assign(keys, keys + 2);
    m_Manager->Update();
    // A linear curve between its keys would give 0.5; the keys' own tangents are flat.
    const float level = lowPass->GetCustomLowpassLevelCurve().Evaluate(5.0f);
    // Level 0 maps to 22000 Hz and level 1 to 10 Hz; a level of 0.5 would give 11005. The
    // component's field changes along with the unit's parameter.
    EXPECT_FLOAT_EQ(22000.0f - level * 21990.0f, lowPass->GetCutoffFrequency());
    EXPECT_FLOAT_EQ(22000.0f - level * 21990.0f, UnitParameter(*lowPass, 0));
    // Needs a level above about 0.045, so the test cannot pass with a curve that hardly moved the
    // cutoff.
    EXPECT_LT(lowPass->GetCutoffFrequency(), 21000.0f);
}

// Restarting the sound system (a new speaker mode) makes every filter unit again: each must come
// back with its component's settings, not the unit type's defaults.
TEST_F(AudioFilterTest, TheListenersFiltersKeepTheirSettingsAcrossASoundSystemReload)
{
    AudioListener* listener = MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    GameObject& ear = *listener->GetGameObjectPtr();
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(ear);
    lowPass->SetCutoffFrequency(1000.0f);
    AudioEchoFilter* echo = AddComponent<AudioEchoFilter>(ear);
    echo->SetDelay(40);
    // Puts both units in the FX group's chain before the first measurement.
    listener->ApplyFilters();

    // A full-scale click, then silence; decoded into memory, so each run makes a clip of its own.
    std::vector<int16_t> click(static_cast<size_t>(kOutputRate / 2), 0);
    click[0] = 32767;
    // The mix lasts 0.6 s and the clip 0.5 s, so the first click has played out before the second
    // run. Multiplying by 6 before dividing by 10 keeps the integer arithmetic exact.
    auto measure = [&]() {
        AudioSource* source = MakeSource(MakeClip(MakeWAV(click, kOutputRate, 1), kSoundTypeWav));
        source->Play();
        m_Manager->Update();
        return MeasureChain(Mix(kOutputRate * 6 / 10));
    };
    const MeasuredChain before = measure();
    // The same measurement follows on the restarted system, so any setting that was lost shows up
    // as a different cutoff or echo distance.
    m_Manager->SetSpeakerMode(kSoundSpeakerMode5Point1);
    ASSERT_NE(nullptr, lowPass->GetDSP());
    const MeasuredChain after = measure();
    RecordProperty("cutoff_before_after_Hz", std::to_string(before.cutoffHz) + "/" + std::to_string(after.cutoffHz));
    RecordProperty("echo_before_after_samples",
                   std::to_string(before.echoDelaySamples) + "/" + std::to_string(after.echoDelaySamples));
    // A 1 kHz cookbook low-pass of Q 1 is 3 dB down near 1.27 kHz; the unit's default 5 kHz near 6.4.
    EXPECT_NEAR(1270.0, before.cutoffHz, 60.0);
    // With Q 1 the 3 dB point solves x^4 - x^2 - 1 = 0 for x = f / cutoff, giving x = 1.272. Both
    // readings lie on the same 10 Hz grid, so they can be compared exactly.
    EXPECT_EQ(before.cutoffHz, after.cutoffHz);
    // At 48 kHz, 40 ms is 1920 samples. The low-pass shapes the direct click and its echo alike,
    // so the distance between their peaks is the bare delay.
    EXPECT_EQ(40 * kOutputRate / 1000, before.echoDelaySamples);
    EXPECT_EQ(before.echoDelaySamples, after.echoDelaySamples);
}
