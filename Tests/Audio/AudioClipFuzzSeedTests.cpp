#include <gtest/gtest.h>

#include <algorithm>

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
    std::vector<uint8_t> seed(2 + object.size());
    seed[0] = static_cast<uint8_t>(classIndex | reader << 1);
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
        seeds.push_back({std::string("clip-") + entry.name, Seed(0, 0, 0, Write(*clip))});
        seeds.push_back({std::string("clip-") + entry.name + "-big", Seed(0, 1, 0, WriteBigEndian(*clip))});
        seeds.push_back({std::string("clip-") + entry.name + "-converting-v1", Seed(0, 2, 0, Write(*clip))});
    }
    AudioSource* source = MakeSource(nullptr);
    source->SetRolloffMode(AudioSource::kRolloffCustom);
    seeds.push_back({"source", Seed(1, 0, 0, Write(*source))});
    seeds.push_back({"source-big", Seed(1, 1, 0, WriteBigEndian(*source))});
    seeds.push_back({"source-converting-v1", Seed(1, 2, 0, Write(*source))});
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzAudioClipTransfer", seeds);
}
