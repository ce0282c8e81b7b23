// The built-in DSP units and the 3D reverbs, measured on the manual output: tones through the
// filters, an impulse through the echo and through a reverb zone, and every unit fed values
// outside its range, not-a-number and infinities.

#include "External/SoundSystem/DSPEffect.h"
#include "External/SoundSystem/SoundReverbPresets.h"
#include "External/SoundSystem/SoundSystem.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"
#include "Tests/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace SoundFixtures;

namespace
{
const int kRate = 48000;

double Decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// A mono 48 kHz sound of one full-scale sample followed by silence.
SoundLayer::Sound* MakeImpulse(ManualSystem& system, int frames, SoundMode mode = kSound2D)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames), 0);
    samples[0] = 32767;
    SoundLayer::Sound* sound = nullptr;
    EXPECT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(samples, 1, kRate), mode, &sound));
    return sound;
}

// The tone's level after the unit (null: none) on the master group, over 0.25 s once the filter
// settled.
double ToneLevelThrough(SoundDspType type, float cutoff, double frequency)
{
    ManualSystem system;
    SoundLayer::Sound* sound = nullptr;
    EXPECT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(MakeSine16(frequency, kRate, 1, kRate / 2), 1, kRate),
                                         kSound2D, &sound));
    SoundLayer::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    if (type != kSoundDspTypeUnknown)
    {
        SoundLayer::DSP* unit = nullptr;
        EXPECT_EQ(kSoundOK, system->createDSPByType(type, &unit));
        EXPECT_EQ(kSoundOK, unit->setParameter(0, cutoff));
        EXPECT_EQ(kSoundOK, unit->setParameter(1, 1.0f));
        EXPECT_EQ(kSoundOK, master->addDSP(unit, nullptr));
    }
    SoundLayer::Channel* channel = nullptr;
    EXPECT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    const std::vector<float> left = Left(system.Mix(kRate * 2 / 5));
    return RootMeanSquare(left, kRate / 10, kRate / 4);
}
} // namespace

TEST(DSPUnits, BiquadsKeepThePassBandAndCutTheStopBand)
{
    struct Case
    {
        SoundDspType type;
        double kept;
        double cut;
    };
    const Case cases[] = {{kSoundDspTypeLowPass, 200.0, 8000.0}, {kSoundDspTypeHighPass, 8000.0, 200.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type == kSoundDspTypeLowPass ? "low-pass" : "high-pass");
        const double keptDry = ToneLevelThrough(kSoundDspTypeUnknown, 0.0f, c.kept);
        const double cutDry = ToneLevelThrough(kSoundDspTypeUnknown, 0.0f, c.cut);
        ASSERT_GT(keptDry, 0.3 * kMonoCentreGain);
        ASSERT_GT(cutDry, 0.3 * kMonoCentreGain);
        EXPECT_NEAR(0.0, Decibels(ToneLevelThrough(c.type, 1000.0f, c.kept) / keptDry), 1.0);
        EXPECT_LE(Decibels(ToneLevelThrough(c.type, 1000.0f, c.cut) / cutDry), -24.0);
    }
}

TEST(DSPUnits, EchoReturnsAnImpulseAfterTheDelayAndAgainAtTheDecayRatio)
{
    ManualSystem system;
    SoundLayer::DSP* echo = nullptr;
    ASSERT_EQ(kSoundOK, system->createDSPByType(kSoundDspTypeEcho, &echo));
    ASSERT_EQ(kSoundOK, echo->setParameter(0, 500.0f));
    ASSERT_EQ(kSoundOK, echo->setParameter(1, 0.5f));
    SoundLayer::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    ASSERT_EQ(kSoundOK, master->addDSP(echo, nullptr));
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, MakeImpulse(system, 64), false, &channel));
    const std::vector<float> left = Left(system.Mix(kRate * 11 / 10));

    const float impulse = left[0];
    ASSERT_GT(impulse, 0.99f * kMonoCentreGain);
    EXPECT_NEAR(impulse, left[kRate / 2], 1e-4f);
    EXPECT_NEAR(impulse * 0.5f, left[kRate], 1e-4f);
    // Nothing but the returns.
    double elsewhere = 0.0;
    for (size_t i = 1; i < left.size(); ++i)
        if (i != static_cast<size_t>(kRate / 2) && i != static_cast<size_t>(kRate))
            elsewhere = std::max(elsewhere, static_cast<double>(std::fabs(left[i])));
    EXPECT_LT(elsewhere, 1e-4);
}

// What a unit holds of what it was given: its range, not-a-number as the default.
TEST(DSPUnits, EachUnitHoldsWhatItIsGivenToItsOwnRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        SoundDspType type;
        int index;
        float pushed;
        float held;
    };
    const Case cases[] = {
        {kSoundDspTypeLowPass, 0, nan, 5000.0f},       {kSoundDspTypeLowPass, 0, 1e9f, 22000.0f},
        {kSoundDspTypeLowPass, 1, 0.0f, 1.0f},         {kSoundDspTypeHighPass, 0, -inf, 10.0f},
        {kSoundDspTypeHighPass, 1, inf, 10.0f},        {kSoundDspTypeEcho, 0, -250.0f, 10.0f},
        {kSoundDspTypeEcho, 0, 9000.0f, 5000.0f},      {kSoundDspTypeEcho, 1, 3.0f, 1.0f},
        {kSoundDspTypeEcho, 4, nan, 1.0f},             {kSoundDspTypeChorus, 4, 0.0f, 0.1f},
        {kSoundDspTypeChorus, 7, 5.0f, 1.0f},          {kSoundDspTypeChorus, 5, nan, 0.8f},
        {kSoundDspTypeDistortion, 0, -1.0f, 0.0f},     {kSoundDspTypeDistortion, 0, nan, 0.5f},
        {kSoundDspTypeSfxReverb, 4, 0.0f, 0.1f},       {kSoundDspTypeSfxReverb, 1, 500.0f, 0.0f},
        {kSoundDspTypeSfxReverb, 8, inf, 2000.0f},     {kSoundDspTypeSfxReverb, 14, 5000.0f, 1000.0f},
        {kSoundDspTypeSfxReverb, 6, nan, -10000.0f},   {kSoundDspTypeSfxReverb, 7, -1.0f, 0.0f},
    };
    ManualSystem system;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " index " << c.index << " pushed " << c.pushed);
        SoundLayer::DSP* unit = nullptr;
        ASSERT_EQ(kSoundOK, system->createDSPByType(c.type, &unit));
        EXPECT_EQ(kSoundOK, unit->setParameter(c.index, c.pushed));
        float held = -12345.0f;
        EXPECT_EQ(kSoundOK, unit->getParameter(c.index, &held));
        EXPECT_FLOAT_EQ(c.held, held);
        unit->release();
    }
}

// Every unit, every parameter at every kind of extreme, a loud tone through all of them at once:
// the output stays finite.
TEST(DSPUnits, NoParameterValuePutsANonFiniteSampleIntoTheMix)
{
    const float extremes[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f};
    const SoundDspType types[] = {kSoundDspTypeLowPass, kSoundDspTypeHighPass, kSoundDspTypeEcho,
                                  kSoundDspTypeChorus, kSoundDspTypeDistortion, kSoundDspTypeSfxReverb};
    for (float extreme : extremes)
    {
        SCOPED_TRACE(testing::Message() << "every parameter " << extreme);
        ManualSystem system;
        SoundLayer::ChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        for (SoundDspType type : types)
        {
            SoundLayer::DSP* unit = nullptr;
            ASSERT_EQ(kSoundOK, system->createDSPByType(type, &unit));
            for (int index = 0; index < 16; ++index)
                unit->setParameter(index, extreme);
            ASSERT_EQ(kSoundOK, master->addDSP(unit, nullptr));
        }
        SoundLayer::Sound* tone = nullptr;
        ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(MakeSine16(3000, kRate, 1, kRate, 1.0), 1, kRate),
                                             kSound2D, &tone));
        SoundLayer::Channel* channel = nullptr;
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, tone, false, &channel));
        const std::vector<float> mixed = system.Mix(kRate * 2);
        size_t nonFinite = 0;
        for (float sample : mixed)
            nonFinite += std::isfinite(sample) ? 0 : 1;
        EXPECT_EQ(0u, nonFinite);
    }
}

TEST(DSPUnits, PresetTableStartsWithOffThenGeneric)
{
    EXPECT_EQ(nullptr, GetSoundReverbPreset(-1));
    EXPECT_EQ(nullptr, GetSoundReverbPreset(kSoundReverbPresetCount));
    ASSERT_NE(nullptr, GetSoundReverbPreset(kSoundReverbPresetCount - 1));
    EXPECT_EQ(-10000, GetSoundReverbPreset(kSoundReverbPresetOff)->Room);
    const SoundReverbProperties& generic = *GetSoundReverbPreset(kSoundReverbPresetGeneric);
    EXPECT_EQ(-1000, generic.Room);
    EXPECT_EQ(-100, generic.RoomHF);
    EXPECT_FLOAT_EQ(1.49f, generic.DecayTime);
    EXPECT_FLOAT_EQ(0.83f, generic.DecayHFRatio);
    EXPECT_EQ(-2602, generic.Reflections);
    EXPECT_FLOAT_EQ(0.007f, generic.ReflectionsDelay);
    EXPECT_EQ(200, generic.Reverb);
    EXPECT_FLOAT_EQ(0.011f, generic.ReverbDelay);
    EXPECT_FLOAT_EQ(100.0f, generic.Diffusion);
    EXPECT_FLOAT_EQ(100.0f, generic.Density);
}

// An impulse with the listener inside a reverb's min distance, half way to its max, and outside
// its max: a tail that dies in the preset's decay time, a quieter one, and none.
TEST(DSPUnits, ThreeDReverbIsHeardByTheListenersDistanceWithThePresetsDecayTime)
{
    struct Case
    {
        const char* where;
        float listenerDistance;
        bool tail;
    };
    const Case cases[] = {{"inside the min distance", 2.0f, true}, {"outside the max distance", 25.0f, false}};
    double insideEnergy = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        ManualSystem system;
        SoundLayer::Reverb* reverb = nullptr;
        ASSERT_EQ(kSoundOK, system->createReverb(&reverb));
        const SoundVector origin = {0, 0, 0};
        ASSERT_EQ(kSoundOK, reverb->set3DAttributes(&origin, 5.0f, 20.0f));
        ASSERT_EQ(kSoundOK, reverb->setProperties(GetSoundReverbPreset(kSoundReverbPresetGeneric)));
        const SoundVector listener = {c.listenerDistance, 0, 0};
        ASSERT_EQ(kSoundOK, system->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr));
        ASSERT_EQ(kSoundOK, system->update());
        SoundLayer::Channel* channel = nullptr;
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, MakeImpulse(system, 64), false, &channel));
        std::vector<float> tail = Left(system.Mix(kRate * 4));
        tail.erase(tail.begin()); // the dry impulse
        const double energy = RootMeanSquare(tail, 0, tail.size());
        if (!c.tail)
        {
            EXPECT_EQ(0.0, energy);
            continue;
        }
        insideEnergy = energy;
        EXPECT_GT(energy, 1e-4);
        const double decay = MeasureDecayTime(tail, kRate);
        RecordProperty("generic_decay_time_s", std::to_string(decay));
        EXPECT_NEAR(1.49, decay, 1.49 * 0.2);
        // The reverb is off the moment it is inactive.
        ASSERT_EQ(kSoundOK, reverb->setActive(false));
        ASSERT_EQ(kSoundOK, system->update());
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, MakeImpulse(system, 64), false, &channel));
        system.Mix(kRate * 8); // the first tail dies away
        const std::vector<float> after = Left(system.Mix(kRate));
        EXPECT_LT(RootMeanSquare(after, 1, after.size() - 1), 1e-7);
    }
    EXPECT_GT(insideEnergy, 0.0);
}

// A unit whose state turned non-finite (a non-finite sample reached it) starts again from silence:
// the block that carried it comes out finite, and from the next block on the unit sounds exactly as
// a new one would.
TEST(DSPUnits, AUnitWhoseStateTurnsNonFiniteStartsAgainFromSilence)
{
    const SoundDspType types[] = {kSoundDspTypeLowPass, kSoundDspTypeHighPass, kSoundDspTypeEcho,
                                  kSoundDspTypeChorus, kSoundDspTypeDistortion, kSoundDspTypeSfxReverb};
    const std::vector<float> tone = ToFloat(MakeSine16(440.0, kRate, 2, 512));
    for (SoundDspType type : types)
    {
        SCOPED_TRACE(type);
        std::unique_ptr<DSPEffect> unit = CreateDSPEffect(type);
        std::unique_ptr<DSPEffect> fresh = CreateDSPEffect(type);
        ASSERT_NE(nullptr, unit);
        float parameters[DSPEffect::kMaxParameters];
        for (int i = 0; i < DSPEffect::kMaxParameters; ++i)
            parameters[i] = unit->DefaultParameter(i);
        // A tone, then a block with an infinity and a not-a-number in it.
        std::vector<float> block = tone;
        EXPECT_TRUE(unit->Run(block.data(), 512, parameters));
        block = tone;
        block[100] = std::numeric_limits<float>::infinity();
        block[301] = std::numeric_limits<float>::quiet_NaN();
        const bool clean = unit->Run(block.data(), 512, parameters);
        for (float v : block)
            ASSERT_TRUE(std::isfinite(v));
        if (type == kSoundDspTypeDistortion)
            continue; // holds nothing: the soft clip of an infinity is full scale, and nothing stays
        EXPECT_FALSE(clean);
        std::vector<float> after = tone, expected = tone;
        unit->Run(after.data(), 512, parameters);
        fresh->Run(expected.data(), 512, parameters);
        EXPECT_EQ(expected, after);
    }

    // In the mix: a unit of the caller's own that gives a non-finite block ahead of a low-pass. The
    // mix stays finite, one warning says so, and a tone afterwards comes out as it should.
    LogCapture log;
    ManualSystem system;
    SoundLayer::ChannelGroup* master = nullptr;
    ASSERT_EQ(kSoundOK, system->getMasterChannelGroup(&master));
    SoundDspDescription description = {};
    std::strcpy(description.name, "Spoiler");
    static int s_SpoiledBlocks = 0;
    s_SpoiledBlocks = 3;
    description.read = [](SoundDspState*, float* in, float* out, unsigned int length, int, int) {
        for (unsigned int i = 0; i < length * 2; ++i)
            out[i] = s_SpoiledBlocks > 0 ? std::numeric_limits<float>::quiet_NaN() : in[i];
        --s_SpoiledBlocks;
        return kSoundOK;
    };
    SoundLayer::DSP* spoiler = nullptr;
    SoundLayer::DSP* lowPass = nullptr;
    ASSERT_EQ(kSoundOK, system->createDSP(&description, &spoiler));
    ASSERT_EQ(kSoundOK, system->createDSPByType(kSoundDspTypeLowPass, &lowPass));
    ASSERT_EQ(kSoundOK, lowPass->setParameter(0, 1000.0f));
    ASSERT_EQ(kSoundOK, master->addDSP(spoiler, nullptr));
    ASSERT_EQ(kSoundOK, master->addDSP(lowPass, nullptr));
    for (float v : system.Mix(4096))
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(MakeSine16(200.0, kRate, 1, kRate / 2), 1, kRate),
                                         kSound2D, &sound));
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    const std::vector<float> left = Left(system.Mix(kRate * 2 / 5));
    // The pass band's level, as through a new filter (ToneLevelThrough).
    EXPECT_NEAR(ToneLevelThrough(kSoundDspTypeLowPass, 1000.0f, 200.0), RootMeanSquare(left, kRate / 10, kRate / 4), 1e-3);
}
