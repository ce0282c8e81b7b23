/*
 * Builds the seed inputs for the fuzz target that transfers audio objects. The test makes a clip
 * for each of three decoders, a source, a listener, a reverb zone and six filters, and writes each
 * one out as serialized bytes. Seed then puts two header bytes in front, which pick the class and
 * the reader. Big-endian bytes go with reader 1, native bytes with readers 0 and 2. The finished
 * list is handed to CheckOrWriteSeeds in one call at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Runtime/Audio/AudioChorusFilter.h"
#include "Runtime/Audio/AudioDistortionFilter.h"
#include "Runtime/Audio/AudioEchoFilter.h"
#include "Runtime/Audio/AudioHighPassFilter.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace audiotest;
using namespace managertransfertest;

namespace
{
class AudioClipFuzzSeedTest : public AudioTest
{
};

// The fuzz target's two header bytes: class and reader, then version and byte order.
std::vector<uint8_t> Seed(int classIndex, int reader, uint8_t flags, const std::vector<uint8_t>& object)
{
    // The first two bytes are kept for the header; the object's bytes follow unchanged from offset
    // 2.
    std::vector<uint8_t> seed(2 + object.size());
    // Bit 0 holds the lowest bit of the class index, bits 1 and 2 hold the reader, and the bits
    // from 3 up hold the rest of the index. A reader above 3 would spill into the class. Class 9
    // with reader 2 gives 1 | 4 | 32 = 37.
    seed[0] = static_cast<uint8_t>((classIndex & 1) | reader << 1 | (classIndex >> 1) << 3);
    seed[1] = flags;
    std::copy(object.begin(), object.end(), seed.begin() + 2);
    return seed;
}
} // namespace

TEST_F(AudioClipFuzzSeedTest, SeedsAreClipsOfEveryDecoderAndSourcesInEveryReader)
{
    // No manager: each clip keeps the bytes it is given.
    const std::vector<int16_t> tone = MakeTone(440.0f, 22050, 1, 1102);
    struct ClipSeed
    {
        const char* name;
        std::vector<uint8_t> data;
        int type;
        int loadType;
    };
    const ClipSeed clips[] = {
        {"wav", MakeWAV(tone, 22050, 1), kSoundTypeWav, AudioClip::kDecompressOnLoad},
        {"ogg-stream", EncodeOggVorbis(tone, 22050, 1), kSoundTypeOggVorbis, AudioClip::kCompressedInMemory},
        {"mp3", EncodeMP3(tone, 22050, 1), kSoundTypeMpeg, AudioClip::kCompressedInMemory},
    };
    fuzzseedcorpus::SeedList seeds;
    for (const ClipSeed& entry : clips)
    {
        AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        Track(clip);
        clip->SetName(entry.name);
        clip->SetAudioData(entry.data.data(), entry.data.size(), true, false, entry.loadType, entry.type,
                           kSoundFormatPcm16);
        // The first and third seeds carry the same native bytes and differ only in the reader
        // number of the header; the second needs its bytes written in the other order to match its
        // reader.
        seeds.push_back({std::string("clip-") + entry.name, Seed(0, 0, 0, Write(*clip))});
        seeds.push_back({std::string("clip-") + entry.name + "-big", Seed(0, 1, 0, WriteBigEndian(*clip))});
        seeds.push_back({std::string("clip-") + entry.name + "-converting-v1", Seed(0, 2, 0, Write(*clip))});
    }
    AudioSource* source = MakeSource(nullptr);
    source->SetRolloffMode(AudioSource::kRolloffCustom);
    seeds.push_back({"source", Seed(1, 0, 0, Write(*source))});
    seeds.push_back({"source-big", Seed(1, 1, 0, WriteBigEndian(*source))});
    seeds.push_back({"source-converting-v1", Seed(1, 2, 0, Write(*source))});

    // Listener, zone and filters (class indices 2 to 9), their setters storing values a file may
    // hold too: out of range and not numbers.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // All eight components below sit on this one object, so it has to last until the loop at the
    // end has written them.
    GameObject* holder = MakeGameObject(Vector3f(0.0f, 0.0f, 0.0f));
    AudioReverbZone* zone = AddComponent<AudioReverbZone>(*holder);
    zone->SetReverbPreset(AudioReverbZone::kUserPreset);
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*holder);
    lowPass->SetCutoffFrequency(nan);
    AudioHighPassFilter* highPass = AddComponent<AudioHighPassFilter>(*holder);
    highPass->SetHighpassResonanceQ(-3.0f);
    AudioEchoFilter* echo = AddComponent<AudioEchoFilter>(*holder);
    echo->SetDelay(3);
    echo->SetDecayRatio(nan);
    AudioChorusFilter* chorus = AddComponent<AudioChorusFilter>(*holder);
    chorus->Set(AudioChorusFilter::kDelay, 0.0f);
    AudioDistortionFilter* distortion = AddComponent<AudioDistortionFilter>(*holder);
    distortion->SetDistortionLevel(std::numeric_limits<float>::infinity());
    AudioReverbFilter* reverb = AddComponent<AudioReverbFilter>(*holder);
    reverb->Set(AudioReverbFilter::kDecayTime, nan);
    reverb->Set(AudioReverbFilter::kReflectionsDelay, nan);
    // The index goes straight into the header byte, so it must agree with the fuzz target's own
    // numbering; 0 and 1 are taken by the clips and the source above.
    const struct
    {
        const char* name;
        int classIndex;
        Object* object;
    } others[] = {{"listener", 2, AddComponent<AudioListener>(*holder)},
                  {"reverb-zone", 3, zone},
                  {"low-pass", 4, lowPass},
                  {"high-pass", 5, highPass},
                  {"echo", 6, echo},
                  {"chorus", 7, chorus},
                  {"distortion", 8, distortion},
                  {"reverb-filter", 9, reverb}};
    for (const auto& other : others)
    {
        seeds.push_back({other.name, Seed(other.classIndex, 0, 0, Write(*other.object))});
        seeds.push_back({std::string(other.name) + "-big", Seed(other.classIndex, 1, 0, WriteBigEndian(*other.object))});
        seeds.push_back({std::string(other.name) + "-converting", Seed(other.classIndex, 2, 0, Write(*other.object))});
    }
    // The list holds 36 seeds by now: 9 from the clips, 3 from the source and 24 from the other
    // eight components.
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzAudioClipTransfer", seeds);
}
