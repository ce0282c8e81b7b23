// The seed corpus of FuzzResourceImage: a serialized file the engine's file writer makes of clips
// streamed from disc (their byte count and offset into the streaming image stored where the audio
// bytes would be) and a clip that keeps its bytes, with the streaming image of WAV images the
// tests' encoder makes, the other two images, and array probes (a count and an offset into an
// image, as an object's data stores them): whole, with the image cut short, and with a clip whose
// span lies past its image. The test checks the files in Fuzz/corpus against what the writers make
// now (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them) and that the whole seed's clips, loaded as the target
// loads them, play their spans.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using fuzzseedcorpus::Cut;
using fuzzseedcorpus::SeedList;

// The target's record slots.
enum Slot : uint8_t
{
    kFileSlot = 0,
    kStreamingSlot = 1,
    kResourceSlot = 2,
    kGPUSlot = 3,
    kProbeSlot = 4,
};

void AddRecord(std::vector<uint8_t>& input, Slot slot, const std::vector<uint8_t>& bytes)
{
    input.push_back(slot);
    input.push_back(static_cast<uint8_t>(bytes.size()));
    input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    input.insert(input.end(), bytes.begin(), bytes.end());
}

// One probe: the image (0 GPU, 1 resource, 2 streaming) and element type (0 bytes, 1 floats,
// 2 three-vectors) in the selector, then the count and the offset as an object's data stores them.
void AddProbe(std::vector<uint8_t>& probes, int image, int elementType, int32_t count, int32_t offset)
{
    probes.push_back(static_cast<uint8_t>(image + 4 * elementType));
    const size_t at = probes.size();
    probes.resize(at + 8);
    std::memcpy(&probes[at], &count, 4);
    std::memcpy(&probes[at + 4], &offset, 4);
}

class ResourceImageFuzzSeeds : public audiotest::AudioTest
{
protected:
    struct Level
    {
        std::vector<uint8_t> file;
        std::vector<uint8_t> streaming;
        std::vector<uint8_t> resource;
        std::vector<uint8_t> gpu;
        std::vector<uint8_t> probes;
        size_t firstWav = 0;
    };

    Level MakeLevel(uint32_t secondOffsetShift)
    {
        Level level;
        const std::vector<uint8_t> first = audiotest::MakeWAV(audiotest::MakeTone(440.0f, 8000, 1, 800), 8000, 1);
        const std::vector<uint8_t> second = audiotest::MakeWAV(audiotest::MakeTone(660.0f, 8000, 2, 400), 8000, 2);
        level.streaming.assign(37, 0x7f);
        level.streaming.insert(level.streaming.end(), first.begin(), first.end());
        level.streaming.insert(level.streaming.end(), 11, 0x55);
        const uint32_t secondOffset = static_cast<uint32_t>(level.streaming.size()) + secondOffsetShift;
        level.streaming.insert(level.streaming.end(), second.begin(), second.end());
        level.firstWav = first.size();

        audiotest::StreamedClipLayout streamedFirst;
        streamedFirst.name = "First";
        streamedFirst.byteCount = static_cast<uint32_t>(first.size());
        streamedFirst.offset = 37;
        audiotest::StreamedClipLayout streamedSecond;
        streamedSecond.name = "Second";
        streamedSecond.byteCount = static_cast<uint32_t>(second.size());
        streamedSecond.offset = secondOffset;
        AudioClip* kept = MakeClip(first, kSoundTypeWav);

        SerializedFileWriter writer;
        EXPECT_TRUE(
            writer.AddRawObject(1, ClassID::AudioClip, ClassID::AudioClip, transfertest::WriteValue(streamedFirst)));
        EXPECT_TRUE(
            writer.AddRawObject(2, ClassID::AudioClip, ClassID::AudioClip, transfertest::WriteValue(streamedSecond)));
        EXPECT_TRUE(writer.AddObject(*kept, 3));
        EXPECT_TRUE(writer.WriteToVector(level.file));

        for (int i = 0; i < 64; ++i)
        {
            const float value = static_cast<float>(i) * 0.5f;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
            level.resource.insert(level.resource.end(), bytes, bytes + 4);
            level.gpu.insert(level.gpu.end(), bytes, bytes + 4);
        }
        AddProbe(level.probes, 1, 0, 16, 4);
        AddProbe(level.probes, 1, 1, 8, 32);
        AddProbe(level.probes, 0, 2, 4, 12);
        AddProbe(level.probes, 0, 1, 64, 0);
        AddProbe(level.probes, 0, 1, 65, 0);
        AddProbe(level.probes, 1, 0, 1, 256);
        AddProbe(level.probes, 2, 0, 4, 0);
        AddProbe(level.probes, 1, 1, -1, 0);
        return level;
    }

    static std::vector<uint8_t> Input(const Level& level, bool images, bool probes)
    {
        std::vector<uint8_t> input;
        AddRecord(input, kFileSlot, level.file);
        AddRecord(input, kStreamingSlot, level.streaming);
        if (images)
        {
            AddRecord(input, kResourceSlot, level.resource);
            AddRecord(input, kGPUSlot, level.gpu);
        }
        if (probes)
            AddRecord(input, kProbeSlot, level.probes);
        return input;
    }

    SeedList MakeSeeds()
    {
        StartManager(kSoundOutputTypeNoSound);
        const Level whole = MakeLevel(0);
        const Level pastEnd = MakeLevel(100000);
        Level shortImage = whole;
        shortImage.streaming = Cut(whole.streaming, whole.streaming.size() - 100);
        std::vector<uint8_t> fileOnly;
        AddRecord(fileOnly, kFileSlot, whole.file);
        return {
            {"streamed-clips", Input(whole, false, false)},
            {"streamed-clips-and-probes", Input(whole, true, true)},
            {"streaming-image-cut", Input(shortImage, false, false)},
            {"clip-past-its-image", Input(pastEnd, false, false)},
            {"no-images", fileOnly},
        };
    }
};

TEST_F(ResourceImageFuzzSeeds, SeedsAreWhatTheWritersMake)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzResourceImage", MakeSeeds());
}

// Loaded as the target loads the files, the streamed clips point into the image and play their
// spans: the fuzzer starts from clips that reach the sound's reader.
TEST_F(ResourceImageFuzzSeeds, StreamedClipsLoadFromTheirImage)
{
    StartManager(kSoundOutputTypeNoSound);
    const Level level = MakeLevel(0);
    const std::string folder = testfolder::MakeTemporaryFolder("quarn-image-seeds");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/level.assets";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(level.file.data()), level.file.size());
    std::ofstream(path + ".streamingResourceImage", std::ios::binary)
        .write(reinterpret_cast<const char*>(level.streaming.data()), level.streaming.size());
    {
        PathTablePersistentManager manager(2);
        AudioClip* first =
            DynamicObjectCast<AudioClip>(LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(path, 1)));
        AudioClip* second =
            DynamicObjectCast<AudioClip>(LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(path, 2)));
        ASSERT_TRUE(first != nullptr && second != nullptr);
        EXPECT_EQ(path + ".streamingResourceImage", first->GetStreamFilePath());
        EXPECT_EQ(37u, first->GetStreamFileOffset());
        EXPECT_EQ(level.firstWav, first->GetStreamFileLength());
        EXPECT_NE(nullptr, first->GetSound());
        EXPECT_NEAR(0.1f, first->GetLength(), 0.001f);
        EXPECT_NE(nullptr, second->GetSound());
        EXPECT_NEAR(0.05f, second->GetLength(), 0.001f);
        UnloadObjectByInstanceID(first->GetInstanceID());
        UnloadObjectByInstanceID(second->GetInstanceID());
        manager.UnloadStream(path);
    }
    testfolder::RemoveFolder(folder);
}
} // namespace
