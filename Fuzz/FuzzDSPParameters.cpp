// Random parameter values and orders to every built-in DSP unit and to the 3D reverbs, mixed on
// the manual output with a loud tone playing: whatever the values (not-a-number, infinities,
// negative delays, anything), the mixer never crashes and every output sample is finite.
//
// The input is a list of commands, each one byte followed by its operands:
//   op % 8 == 0: make a unit of type byte % 6 (low-pass, high-pass, echo, chorus, distortion,
//                SFX reverb) at the end of the master group's chain
//   1: set parameter (byte % 16) of unit (byte) to the next four bytes as a float
//   2: mix (byte + 1) × 64 frames and check them
//   3: bypass unit (byte) on or off (next byte, bit 0)
//   4: take unit (byte) out of its chain, or put it back at the end (next byte, bit 0)
//   5: make a 3D reverb (at most 8) with preset (byte % 27) and min and max distances (two floats)
//   6: move the listener to three floats and update the system
//   7: set reverb (byte) properties' decay time, room and density from three floats
#include "External/SoundSystem/SoundReverbPresets.h"
#include "External/SoundSystem/SoundSystem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
const SoundDspType kTypes[] = {kSoundDspTypeLowPass, kSoundDspTypeHighPass, kSoundDspTypeEcho,
                               kSoundDspTypeChorus,  kSoundDspTypeDistortion, kSoundDspTypeSfxReverb};
const size_t kMaxUnits = 16;
const size_t kMaxReverbs = 8;

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool More() const { return m_At < m_Size; }
    uint8_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
    float Float()
    {
        uint8_t bytes[4] = {Byte(), Byte(), Byte(), Byte()};
        float value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

// One second of a full-scale 3 kHz sine, as a 16-bit WAV image.
std::vector<uint8_t> MakeToneWav()
{
    const uint32_t frames = 48000;
    std::vector<uint8_t> wav(44 + frames * 2);
    auto put32 = [&wav](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&wav](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 48000);
    put32(28, 96000);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        put16(44 + i * 2, static_cast<uint16_t>(static_cast<int16_t>(32767.0 * std::sin(i * 2.0 * 3.14159265 * 3000.0 / 48000.0))));
    return wav;
}

void MixAndCheck(SoundLayer::System* system, uint32_t frames)
{
    static std::vector<float> buffer;
    buffer.assign(static_cast<size_t>(frames) * 2, 0.0f);
    if (system->mixManualOutput(buffer.data(), frames) != kSoundOK)
        std::abort();
    for (float sample : buffer)
        if (!std::isfinite(sample))
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> s_Tone = MakeToneWav();
    SoundLayer::System* system = nullptr;
    if (SoundLayer::System_Create(&system) != kSoundOK)
        std::abort();
    system->setOutput(kSoundOutputTypeManual);
    if (system->init(8, kSoundInitNormal, nullptr) != kSoundOK)
        std::abort();
    SoundCreateInfo info = {};
    info.cbsize = kSoundCreateInfoSize;
    info.length = static_cast<unsigned int>(s_Tone.size());
    SoundLayer::Sound* sound = nullptr;
    SoundLayer::Channel* channel = nullptr;
    SoundLayer::ChannelGroup* master = nullptr;
    if (system->createSound(reinterpret_cast<const char*>(s_Tone.data()), kSoundOpenMemory | kSoundLoopNormal, &info,
                            &sound) != kSoundOK ||
        system->playSound(kSoundChannelFree, sound, false, &channel) != kSoundOK ||
        system->getMasterChannelGroup(&master) != kSoundOK)
        std::abort();

    std::vector<SoundLayer::DSP*> units;
    std::vector<SoundLayer::Reverb*> reverbs;
    Reader in(data, size);
    while (in.More())
    {
        const uint8_t op = in.Byte() % 8;
        switch (op)
        {
        case 0:
        {
            SoundLayer::DSP* unit = nullptr;
            if (units.size() < kMaxUnits && system->createDSPByType(kTypes[in.Byte() % 6], &unit) == kSoundOK)
            {
                master->addDSP(unit, nullptr);
                units.push_back(unit);
            }
            break;
        }
        case 1:
        {
            const uint8_t which = in.Byte();
            const int index = in.Byte() % 16;
            const float value = in.Float();
            if (!units.empty())
                units[which % units.size()]->setParameter(index, value);
            break;
        }
        case 2: MixAndCheck(system, (in.Byte() + 1u) * 64u); break;
        case 3:
        {
            const uint8_t which = in.Byte();
            const bool bypass = (in.Byte() & 1) != 0;
            if (!units.empty())
                units[which % units.size()]->setBypass(bypass);
            break;
        }
        case 4:
        {
            const uint8_t which = in.Byte();
            const bool back = (in.Byte() & 1) != 0;
            if (!units.empty())
            {
                SoundLayer::DSP* unit = units[which % units.size()];
                if (back)
                    master->addDSP(unit, nullptr);
                else
                    unit->remove();
            }
            break;
        }
        case 5:
        {
            const int preset = in.Byte() % kSoundReverbPresetCount;
            const float minimum = in.Float();
            const float maximum = in.Float();
            SoundLayer::Reverb* reverb = nullptr;
            if (reverbs.size() < kMaxReverbs && system->createReverb(&reverb) == kSoundOK)
            {
                const SoundVector origin = {0.0f, 0.0f, 0.0f};
                reverb->set3DAttributes(&origin, minimum, maximum);
                reverb->setProperties(GetSoundReverbPreset(preset));
                reverbs.push_back(reverb);
            }
            break;
        }
        case 6:
        {
            const SoundVector position = {in.Float(), in.Float(), in.Float()};
            system->set3DListenerAttributes(0, &position, nullptr, nullptr, nullptr);
            system->update();
            break;
        }
        default:
        {
            const uint8_t which = in.Byte();
            SoundReverbProperties properties = *GetSoundReverbPreset(kSoundReverbPresetGeneric);
            properties.DecayTime = in.Float();
            const float room = in.Float();
            properties.Room = std::isfinite(room) ? static_cast<int>(std::fmod(room, 40000.0f)) : 0;
            properties.Density = in.Float();
            if (!reverbs.empty())
            {
                reverbs[which % reverbs.size()]->setProperties(&properties);
                system->update();
            }
            break;
        }
        }
    }
    MixAndCheck(system, 4096);
    system->release();
    return 0;
}
