// The seed corpus of FuzzDSPParameters: command lists that make every unit type, push each the
// values that once broke units (not-a-number, infinities, negative delays, huge gains), bypass and
// move units, and morph reverbs while the listener walks. Run with QUARN_WRITE_FUZZ_SEEDS=1 to
// (re)write the files after changing the command layout.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
// The target's commands (see Fuzz/FuzzDSPParameters.cpp).
enum Command : uint8_t
{
    // These numbers go into the seed files as the command byte, so renumbering them changes the
    // seeds.
    kMakeUnit = 0,
    kSetParameter = 1,
    kMix = 2,
    kBypass = 3,
    kMove = 4,
    kMakeReverb = 5,
    kMoveListener = 6,
    kReverbProperties = 7,
};

// Builds one command list by chained calls: a command byte, its operand bytes, then any floats as
// their four raw bytes. Nothing marks where a command ends, so the operand counts used here must
// match what the target reads.
class Commands
{
public:
    Commands& Op(Command command, std::initializer_list<uint8_t> operands = {})
    {
        m_Bytes.push_back(command);
        m_Bytes.insert(m_Bytes.end(), operands.begin(), operands.end());
        return *this;
    }
    Commands& Float(float value)
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, sizeof(bytes));
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + 4);
        return *this;
    }
    // Seven bytes in all: Set(2, 0, -250.0f) appends 1, 2, 0 and the four bytes of the float.
    Commands& Set(uint8_t unit, uint8_t index, float value) { return Op(kSetParameter, {unit, index}).Float(value); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

// Gives eight seeds, one for each unit type, one chain and one of reverbs. Nothing in them is
// random, so every run builds the same bytes.
fuzzseedcorpus::SeedList MakeDSPParameterSeeds()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    fuzzseedcorpus::SeedList seeds;
    const char* names[] = {"low-pass", "high-pass", "echo", "chorus", "distortion", "sfx-reverb"};
    for (uint8_t type = 0; type < 6; ++type)
    {
        Commands commands;
        commands.Op(kMakeUnit, {type}).Op(kMix, {3});
        // The index picks the extreme by its remainder: 0, 3, 6 get not-a-number, 1, 4, 7
        // infinity, and 2, 5, 8 a huge negative.
        for (uint8_t index = 0; index < 16; ++index)
            commands.Set(0, index, index % 3 == 0 ? nan : index % 3 == 1 ? inf : -1e30f);
        commands.Op(kMix, {15}).Op(kBypass, {0, 1}).Op(kMix, {1}).Op(kBypass, {0, 0}).Op(kMix, {1});
        seeds.emplace_back(std::string("unit-") + names[type] + "-extremes", commands.Bytes());
    }
    Commands chain;
    // All six types are made before the commands that name units 2, 3 and 5.
    for (uint8_t type = 0; type < 6; ++type)
        chain.Op(kMakeUnit, {type});
    chain.Set(2, 0, -250.0f).Set(2, 1, 40.0f).Set(3, 7, 5.0f).Set(5, 4, 0.0f).Op(kMix, {40});
    chain.Op(kMove, {1, 0}).Op(kMix, {2}).Op(kMove, {1, 1}).Op(kMix, {2});
    seeds.emplace_back("chain-of-every-unit", chain.Bytes());

    Commands zones;
    zones.Op(kMakeReverb, {1}).Float(5.0f).Float(20.0f).Op(kMakeReverb, {8}).Float(0.0f).Float(inf);
    // The first reverb was given distances 5 and 20. The listener stands at 2, within the nearer
    // one, then at 12, between the two, and last at a place that is no number.
    zones.Op(kMoveListener).Float(2.0f).Float(0.0f).Float(0.0f).Op(kMix, {40});
    zones.Op(kMoveListener).Float(12.0f).Float(0.0f).Float(0.0f).Op(kMix, {40});
    zones.Op(kMoveListener).Float(nan).Float(inf).Float(0.0f).Op(kMix, {10});
    zones.Op(kReverbProperties, {0}).Float(nan).Float(-1e9f).Float(inf).Op(kMix, {40});
    seeds.emplace_back("reverb-zones-morphing", zones.Bytes());
    return seeds;
}
} // namespace

TEST(DSPParametersFuzzSeeds, MatchWhatTheWritersMake)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzDSPParameters", MakeDSPParameterSeeds());
}
