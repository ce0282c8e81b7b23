/*
 * Checks how an AudioClip turns stored bytes into sound: from the current and the legacy layout,
 * from memory or from a span of a streaming resource image, and from damaged data. Tests that need
 * a sound start the manager first; those that only look at the stored bytes leave it out, so that
 * the clip keeps its data and decodes nothing. Playback is driven by hand: Play, then the
 * manager's Update, then Mix to pull the output. The helpers at the top write the legacy layout,
 * read a clip with an image attached and count open files.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace audiotest;
using namespace managertransfertest;

namespace
{
class AudioClipTest : public AudioTest
{
};

// The layout older versions stored: an old format index and raw PCM or Ogg bytes.
struct LegacyClipLayout
{
    // Declares the Transfer that is defined as a template below the struct.
    QUARN_DECLARE_SERIALIZE(AudioClip)
    std::string name = "Old";
    // The legacy tests expect 1 to 4 to be raw PCM and 5 to be Ogg; -1, 6 and 1000 are expected to
    // be refused.
    int32_t format = 0;
    int32_t frequency = 22050;
    // Stored apart from the byte count that precedes the data, so a test has to set it to
    // data.size() itself.
    uint32_t size = 0;
    bool decompressOnLoad = true;
    std::vector<uint8_t> data;
};

// The order of the calls and the two alignments are the stored layout itself: moving one changes
// the bytes and the fields that the clip under test is given.
template<class TransferFunction>
void LegacyClipLayout::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(2);
    transfer.Transfer(name, "m_Name");
    transfer.AlignStream();
    transfer.Transfer(format, "m_Format");
    transfer.Transfer(frequency, "m_Frequency");
    transfer.TransferWithTypeString(size, "m_Size", "unsigned int");
    transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
    transfer.AlignStream();
    // The count is transferred just before the bytes it describes; the cast limits data to what an
    // int32_t can hold.
    int32_t byteCount = static_cast<int32_t>(data.size());
    transfer.TransferTypeless(byteCount, "audio data");
    transfer.TransferTypelessData(byteCount, data.data());
}

// Reads the clip's data as a serialized file with the given streaming resource image does.
void ReadWithStreamingImage(AudioClip& clip, const std::vector<uint8_t>& bytes, const std::string& imagePath)
{
    // The image and its group live only until this function returns, while callers load the sound
    // afterwards. The clip must therefore have taken over the path, offset and length during the
    // read.
    ResourceImage image(imagePath, true);
    ResourceImageGroup images;
    images.images[kStreamingResourceImage] = &image;
    MemoryStreamCacher cacher(bytes);
    BinaryReadTransfer transfer(kNoTransferOptions);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    transfer.GetCache().SetResourceImages(&images);
    clip.TransferBinaryRead(transfer);
    // The read must end exactly at the last byte; a field skipped or read twice would leave the
    // position elsewhere.
    EXPECT_EQ(bytes.size(), transfer.GetCache().End());
}

// How many of the process's open files are the file at the path.
int CountOpenHandlesOf(const std::string& path)
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    // A result of -1 equals none of the counts the tests expect, so a folder that cannot be opened
    // fails the test instead of passing as "no open files".
    if (folder == nullptr)
        return -1;
    while (dirent* entry = readdir(folder))
    {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero, so the string is built from the returned length.
        // Entries that are not links, such as "." and "..", give -1 and are skipped. The link
        // names the resolved file, so the path passed in must be resolved too.
        const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == path)
            ++count;
    }
    closedir(folder);
    return count;
}

// Reads four bytes, lowest first, and needs at + 3 to lie within the vector. The bytes 22 56 00 00
// (hex) give 0x5622 = 22050. The top byte is cast before its shift because a value of 0x80 or more
// would otherwise be shifted into the sign bit of an int.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
} // namespace

TEST_F(AudioClipTest, TheLoadTypeDecidesBetweenStreamCompressedSampleAndDecodedSample)
{
    StartManager();
    // 44100 / 2 = 22050 frames at 44100 Hz last half a second, the length expected of every row.
    const std::vector<int16_t> tone = MakeTone(440.0f, 44100, 2, 44100 / 2);
    struct Row
    {
        const char* name;
        std::vector<uint8_t> data;
        int type;
        int loadType;
        // Holds just the stream and compressed-sample flags; 0 means neither, which is a sample
        // decoded on load.
        SoundMode expected;
        bool keepsData;
        // The MP3 encoder pads its first and last frames.
        float lengthTolerance;
    };
    const Row rows[] = {
        {"Ogg kept compressed streams from memory", EncodeOggVorbis(tone, 44100, 2), kSoundTypeOggVorbis,
         AudioClip::kCompressedInMemory, kSoundCreateStream, true, 0.01f},
        {"MPEG kept compressed is a compressed sample", EncodeMP3(tone, 44100, 2), kSoundTypeMpeg,
         AudioClip::kCompressedInMemory, kSoundCreateCompressedSample, false, 0.1f},
        {"WAV decoded on load", MakeWAV(tone, 44100, 2), kSoundTypeWav, AudioClip::kDecompressOnLoad, 0, false, 0.001f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.data.empty());
        AudioClip* clip = MakeClip(row.data, row.type, row.loadType);
        ASSERT_NE(nullptr, clip->GetSound()) << m_Log.Dump();
        // The mode may carry other flags as well, so it is masked to the two that tell the three
        // kinds apart.
        EXPECT_EQ(row.expected, clip->GetMode() & (kSoundCreateStream | kSoundCreateCompressedSample));
        // A stream from memory goes on reading the clip's bytes while it plays, so they must stay;
        // for the two sample kinds the clip is expected to have let them go.
        EXPECT_EQ(row.keepsData, !clip->GetAudioData().empty());
        EXPECT_EQ(2, clip->GetChannelCount());
        EXPECT_EQ(44100, clip->GetFrequency());
        EXPECT_NEAR(0.5f, clip->GetLength(), row.lengthTolerance);
    }
}

TEST_F(AudioClipTest, TwoPlaysOfAStreamMakeTwoInstancesAndAnEndedOneIsReused)
{
    AudioManager* manager = StartManager();
    // A tenth of a second, so one playback ends within a few mixes.
    const std::vector<int16_t> tone = MakeTone(440.0f, kOutputRate, 1, kOutputRate / 10);
    AudioClip* clip = MakeClip(EncodeOggVorbis(tone, kOutputRate, 1), kSoundTypeOggVorbis,
                               AudioClip::kCompressedInMemory);
    ASSERT_NE(nullptr, clip->GetSound()) << m_Log.Dump();
    EXPECT_EQ(1, clip->GetStreamInstanceCount()) << "the sound made at load is the first instance";

    AudioSource* first = MakeSource(clip);
    AudioSource* second = MakeSource(clip);
    // The first playback takes the instance made at load. That one is still busy when the second
    // source starts, so a second instance has to be made. Update runs after each Play so that the
    // playback has begun before the next step.
    first->Play();
    manager->Update();
    second->Play();
    manager->Update();
    EXPECT_EQ(2, clip->GetStreamInstanceCount());
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_TRUE(second->IsPlaying());

    // The limit of ten rounds keeps a playback that never ends from hanging the test; the
    // assertion after the loop reports it instead.
    for (int i = 0; i < 10 && first->IsPlaying(); ++i)
    {
        Mix(4800);
        manager->Update();
    }
    ASSERT_FALSE(first->IsPlaying());
    // A third source shows that reuse belongs to the clip and not to the source that played the
    // ended instance.
    AudioSource* third = MakeSource(clip);
    third->Play();
    manager->Update();
    EXPECT_EQ(2, clip->GetStreamInstanceCount()) << "the ended instance plays again";
    EXPECT_TRUE(third->IsPlaying());
}

TEST_F(AudioClipTest, ThePCMQueueTakes65535BytesAndRefusesABlockReaching65536)
{
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    Track(clip);
    // Leaves room for a single byte below the limit: 65534 + 2 = 65536 is refused, 65534 + 1 =
    // 65535 is taken.
    std::vector<uint8_t> block(65534, 7);
    EXPECT_TRUE(clip->QueuePCMData(block.data(), block.size()));
    const uint8_t one[2] = {1, 2};
    EXPECT_FALSE(clip->QueuePCMData(one, 2)) << "65536 bytes would be queued";
    // This fits only if the refused block left nothing behind, so a block is queued whole or not
    // at all.
    EXPECT_TRUE(clip->QueuePCMData(one, 1));
    EXPECT_EQ(65535u, clip->GetQueuedPCMSize());
    EXPECT_FALSE(clip->QueuePCMData(one, 1));

    // The reader takes whole requests only; a short queue makes it wait without consuming.
    std::vector<uint8_t> out(65536);
    EXPECT_EQ(kSoundErrNotReady, clip->ReadQueuedPCM(out.data(), 65536));
    EXPECT_EQ(65535u, clip->GetQueuedPCMSize());
    // Bytes come out in the order they went in: the whole first block of sevens leaves, and 65535
    // - 65534 = 1 byte stays queued.
    EXPECT_EQ(kSoundOK, clip->ReadQueuedPCM(out.data(), 65534));
    EXPECT_EQ(7, out[0]);
    EXPECT_EQ(1u, clip->GetQueuedPCMSize());
    clip->ClearStreamBuffer();
    EXPECT_EQ(0u, clip->GetQueuedPCMSize());
}

TEST_F(AudioClipTest, LegacyClipsBecomeWAVImagesExceptOgg)
{
    const std::vector<uint8_t> ogg = EncodeOggVorbis(MakeTone(440.0f, 22050, 1, 2205), 22050, 1);
    // The Ogg row below expects one channel, so the encoded data is checked for that first.
    ASSERT_EQ(1, ProbeOggVorbisChannels(ogg.data(), ogg.size()));
    // Two frames of stereo (or four of mono) 16-bit samples, or four 8-bit samples.
    const std::vector<uint8_t> pcm16 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Each 8-bit value is taken as signed and becomes the high byte of a 16-bit sample, with a
    // zero low byte stored before it. So 0x7f becomes 0x7f00 = 32512, 0x80 becomes -32768 and 0xff
    // becomes -256.
    const std::vector<uint8_t> pcm8 = {0x00, 0x7f, 0x80, 0xff};
    struct Row
    {
        int index;
        std::vector<uint8_t> data;
        int channels;
        int type;
        std::vector<uint8_t> samples; // after the 44-byte header; empty for Ogg
    };
    // Indices 1 and 2 are mono, 3 and 4 stereo; in each pair the first is 8-bit and the second
    // 16-bit. Samples that are already 16-bit must pass unchanged.
    const Row rows[] = {
        {1, pcm8, 1, kSoundTypeWav, {0x00, 0x00, 0x00, 0x7f, 0x00, 0x80, 0x00, 0xff}},
        {2, pcm16, 1, kSoundTypeWav, pcm16},
        {3, pcm8, 2, kSoundTypeWav, {0x00, 0x00, 0x00, 0x7f, 0x00, 0x80, 0x00, 0xff}},
        {4, pcm16, 2, kSoundTypeWav, pcm16},
        {5, ogg, 1, kSoundTypeOggVorbis, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("old format index " + std::to_string(row.index));
        AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        Track(clip);
        LegacyClipLayout stored;
        stored.format = row.index;
        stored.data = row.data;
        stored.size = static_cast<uint32_t>(row.data.size());
        SafeReadStored(*clip, stored);

        EXPECT_EQ(row.channels, clip->GetChannelCount());
        // The legacy layout has no field for this: a mono clip comes out as 3D and a stereo one
        // does not.
        EXPECT_EQ(row.channels == 1, clip->Is3D());
        EXPECT_EQ(row.type, clip->GetSoundType());
        EXPECT_EQ(22050, clip->GetFrequency());
        const std::vector<uint8_t>& image = clip->GetAudioData();
        // Ogg data already describes itself, so it must be kept byte for byte, without a WAV
        // header in front.
        if (row.type == kSoundTypeOggVorbis)
        {
            EXPECT_EQ(ogg, image);
            continue;
        }
        ASSERT_EQ(44 + row.samples.size(), image.size());
        EXPECT_EQ(0, std::memcmp(image.data(), "RIFF", 4));
        EXPECT_EQ(kSoundFormatPcm16, clip->GetSoundFormat());
        // The offsets are those of the plain 44-byte WAV header: channels at 22, sample rate at
        // 24, bytes per second at 28, bits per sample at 34 and data size at 40. Stereo gives
        // 22050 * 2 * 2 = 88200 bytes per second.
        EXPECT_EQ(static_cast<uint32_t>(row.channels), image[22] | image[23] << 8u);
        EXPECT_EQ(22050u, ReadU32(image, 24));
        EXPECT_EQ(22050u * row.channels * 2, ReadU32(image, 28));
        EXPECT_EQ(16, image[34]);
        EXPECT_EQ(row.samples.size(), ReadU32(image, 40));
        EXPECT_EQ(row.samples, std::vector<uint8_t>(image.begin() + 44, image.end()));
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(AudioClipTest, ALegacyFormatIndexOutsideTheTableLeavesTheClipWithoutData)
{
    // 6 is the first index past the last one converted above, -1 checks the negative side, and
    // 1000 lies far outside.
    for (int index : {-1, 6, 1000})
    {
        SCOPED_TRACE(index);
        // Cleared for each index, so that an error logged for an earlier one cannot satisfy the
        // check.
        m_Log.Clear();
        AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        Track(clip);
        LegacyClipLayout stored;
        stored.format = index;
        stored.data = {1, 2, 3, 4};
        stored.size = 4;
        SafeReadStored(*clip, stored);
        EXPECT_TRUE(clip->GetAudioData().empty());
        EXPECT_TRUE(m_Log.ContainsError(
            "AudioClip 'Old' has an unknown legacy sound format " + std::to_string(index), clip->GetInstanceID()))
            << m_Log.Dump();
        // With no data there is nothing to make a sound from: loading reports failure and the
        // length stays 0.
        EXPECT_FALSE(clip->LoadSound());
        EXPECT_EQ(0.0f, clip->GetLength());
    }
}

TEST_F(AudioClipTest, TheCurrentLayoutRoundTripsThroughEveryReader)
{
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    Track(clip);
    // No manager: the bytes stay with the clip.
    const std::vector<uint8_t> data = {'O', 'g', 'g', 'S', 1, 2, 3};
    clip->SetAudioData(data.data(), data.size(), false, true, AudioClip::kCompressedInMemory,
                       kSoundTypeOggVorbis, kSoundFormatPcm16);
    // These native bytes serve the native and the converting reader; the swapped reader gets its
    // own big-endian copy, and the converting one also needs the type tree that describes the
    // fields.
    const std::vector<uint8_t> bytes = Write(*clip);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        AudioClip* copy = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        Track(copy);
        if (reader == kNativeRead)
            Read(*copy, bytes);
        else if (reader == kSwappedRead)
            ReadSwapped(*copy, WriteBigEndian(*clip));
        else
            SafeRead(*copy, TypeTreeOf(*clip), bytes);
        EXPECT_EQ(data, copy->GetAudioData());
        EXPECT_EQ(kSoundTypeOggVorbis, copy->GetSoundType());
        EXPECT_EQ(AudioClip::kCompressedInMemory, copy->GetLoadType());
        EXPECT_FALSE(copy->Is3D());
    }
}

TEST_F(AudioClipTest, AStoredTypeOrFormatTheSoundSystemDoesNotKnowLeavesTheReadersToRecogniseTheBytes)
{
    const std::vector<uint8_t> wav = MakeWAV(MakeTone(440.0f, 22050, 2, 2205), 22050, 2);
    // Numbers a damaged file may hold: the WAV type with a high byte set, a format past the last,
    // negative ones, and the first past each table.
    const std::pair<int32_t, int32_t> rows[] = {{0x01000014, kSoundFormatPcm16},
                                                {kSoundTypeWav, 0x7fffffff},
                                                {-1, -1},
                                                {kSoundTypeMax, kSoundFormatMax}};
    // Keeps the written bytes of each row, so that the reading clips are new objects that know
    // nothing but what was stored.
    std::vector<std::vector<uint8_t>> stored;
    // Written before the manager starts, so the clips make no sound of their own.
    for (const auto& row : rows)
    {
        AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        Track(clip);
        clip->SetAudioData(wav.data(), wav.size(), false, false, AudioClip::kDecompressOnLoad, row.first, row.second);
        stored.push_back(Write(*clip));
    }
    StartManager();
    for (size_t i = 0; i < stored.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "type " << rows[i].first << ", format " << rows[i].second);
        AudioClip* copy = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        Track(copy);
        Read(*copy, stored[i]);
        // The unknown number is kept as it was read, not replaced by a valid one; the sound must
        // come out right in spite of it.
        EXPECT_EQ(rows[i].first, copy->GetSoundType());
        copy->AwakeAfterLoad(0);
        ASSERT_NE(nullptr, copy->GetSound()) << m_Log.Dump();
        EXPECT_EQ(2, copy->GetChannelCount());
        EXPECT_EQ(22050, copy->GetFrequency());
        // 2205 frames at 22050 Hz last 0.1 s, which shows that the WAV header was used for the
        // rate and the size.
        EXPECT_NEAR(0.1f, copy->GetLength(), 0.001f);
    }
}

TEST_F(AudioClipTest, AStreamFromDiscClipPlaysItsSpanOfTheStreamingResourceImage)
{
    StartManager();
    const std::vector<uint8_t> wav = MakeWAV(MakeTone(440.0f, kOutputRate, 1, kOutputRate / 10), kOutputRate, 1);
    // Other payloads lie around the clip's span, so reading from the wrong place or too far is heard.
    std::vector<uint8_t> image(37, 0x7f);
    // The clip's span starts at 37, after the filler, and is wav.size() bytes long; another 501
    // bytes of a different filler follow it.
    image.insert(image.end(), wav.begin(), wav.end());
    image.insert(image.end(), 501, 0x55);
    const std::string folder = testfolder::MakeTemporaryFolder("audio-clip-image");
    ASSERT_FALSE(folder.empty());
    const std::string imagePath = folder + "/sharedassets0.assets.streamingResourceImage";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the clip opens it.
    std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

    StreamedClipLayout stored;
    stored.byteCount = static_cast<uint32_t>(wav.size());
    stored.offset = 37;
    AudioClip* streamed = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    Track(streamed);
    ReadWithStreamingImage(*streamed, transfertest::WriteValue(stored), imagePath);
    streamed->AwakeAfterLoad(0);

    EXPECT_TRUE(streamed->GetAudioData().empty()) << "the bytes stay in the image";
    EXPECT_EQ(imagePath, streamed->GetStreamFilePath());
    EXPECT_EQ(37u, streamed->GetStreamFileOffset());
    EXPECT_EQ(wav.size(), streamed->GetStreamFileLength());
    // A stream without the open-from-memory flag is one that reads from the file.
    EXPECT_NE(0u, streamed->GetMode() & kSoundCreateStream);
    EXPECT_EQ(0u, streamed->GetMode() & kSoundOpenMemory);
    ASSERT_NE(nullptr, streamed->GetSound()) << m_Log.Dump();
    EXPECT_EQ(kOutputRate, streamed->GetFrequency());
    EXPECT_NEAR(0.1f, streamed->GetLength(), 0.001f);

    // The same bytes held by the clip itself are what the streamed clip must sound like.
    AudioClip* inMemory = MakeClip(wav, kSoundTypeWav);
    // A twentieth of a second is half the tone, so one Mix stays within it and a second Mix still
    // finds the rest.
    const int frames = kOutputRate / 20;
    AudioSource* reference = MakeSource(inMemory);
    reference->Play();
    m_Manager->Update();
    const std::vector<float> expected = Mix(frames);
    // The reference has to fall silent before the streamed clip plays, or both would be in the
    // next mix and the comparison would fail.
    reference->Stop();
    m_Manager->Update();
    ASSERT_GT(RootMeanSquare(expected), 0.1);

    AudioSource* first = MakeSource(streamed);
    AudioSource* second = MakeSource(streamed);
    first->Play();
    m_Manager->Update();
    // The samples are compared for exact equality, so even a small shift of the offset would show.
    EXPECT_EQ(expected, Mix(frames));
    second->Play();
    m_Manager->Update();
    EXPECT_EQ(2, streamed->GetStreamInstanceCount()) << "the second playback opens the file again";
    EXPECT_TRUE(second->IsPlaying());
    // The first playback is now in its second half while the second one begins. Half the tone is
    // 0.05 s, and 440 * 0.05 = 22 whole cycles, so the two are in phase and add up to a louder
    // mix.
    const std::vector<float> both = Mix(frames);
    EXPECT_GT(RootMeanSquare(both), RootMeanSquare(expected));
    testfolder::RemoveFolder(folder);
}

// A streamed clip that asked for hardware keeps the sound it made at load out of its instances;
// once the first playback makes an instance, that sound goes. Loaded and played again and again,
// the clip holds one open file, not one more each time.
TEST_F(AudioClipTest, AStreamedHardwareClipReleasesTheSoundItMadeAtLoad)
{
    StartManager();
    const std::vector<uint8_t> wav = MakeWAV(MakeTone(440.0f, kOutputRate, 1, kOutputRate / 10), kOutputRate, 1);
    const std::string folder = testfolder::MakeTemporaryFolder("audio-clip-hardware");
    ASSERT_FALSE(folder.empty());
    const std::string imagePath = folder + "/sharedassets0.assets.streamingResourceImage";
    std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());
    char resolved[4096];
    // The links under /proc/self/fd name resolved files, so a temporary folder reached through a
    // symbolic link would otherwise never match.
    ASSERT_NE(nullptr, realpath(imagePath.c_str(), resolved));

    StreamedClipLayout stored;
    stored.useHardware = true;
    // The offset is left as the layout sets it, since this image holds nothing but the clip.
    stored.byteCount = static_cast<uint32_t>(wav.size());
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    Track(clip);
    ReadWithStreamingImage(*clip, transfertest::WriteValue(stored), imagePath);
    AudioSource* source = MakeSource(clip);
    // Each round loads the clip again while the previous round's instance still exists. The
    // instance count must fall back to 0, and a file left open by any round would add to the later
    // counts.
    for (int load = 0; load < 4; ++load)
    {
        SCOPED_TRACE(load);
        ASSERT_TRUE(clip->LoadSound()) << m_Log.Dump();
        EXPECT_EQ(0, clip->GetStreamInstanceCount()) << "the sound made at load is no instance";
        source->Play();
        m_Manager->Update();
        EXPECT_GT(RootMeanSquare(Mix(kOutputRate / 50)), 0.1);
        source->Stop();
        EXPECT_EQ(1, clip->GetStreamInstanceCount());
        // The one open file belongs to the instance just played; if the sound made at load were
        // still held, there would be 2.
        EXPECT_EQ(1, CountOpenHandlesOf(resolved)) << "sounds made at load and never released";
    }
    clip->ReleaseSounds();
    EXPECT_EQ(0, CountOpenHandlesOf(resolved));
    testfolder::RemoveFolder(folder);
}

TEST_F(AudioClipTest, ExtensionsNameTheirSoundTypes)
{
    // The mixed case of the names shows that case does not matter. "mp3" and the empty extension
    // are expected to come back as unknown.
    const std::pair<const char*, SoundType> rows[] = {
        {"ogg", kSoundTypeOggVorbis}, {"WAV", kSoundTypeWav}, {"It", kSoundTypeIt},
        {"xm", kSoundTypeXm},         {"s3m", kSoundTypeS3m}, {"MOD", kSoundTypeMod},
        {"mp3", kSoundTypeUnknown},   {"", kSoundTypeUnknown}};
    for (const auto& row : rows)
        EXPECT_EQ(row.second, SoundTypeFromExtension(row.first)) << row.first;
}

TEST_F(AudioClipTest, BadDataMakesNoSoundAndTheManagerKeepsTheError)
{
    AudioManager* manager = StartManager();
    std::vector<uint8_t> wavPastItsData = MakeWAV(MakeTone(440.0f, 22050, 1, 100), 22050, 1);
    // The data chunk claims far more than the file holds.
    wavPastItsData[40] = 0xff;
    // With the bytes around it the size field reads 0x7fffffff, the largest positive 32-bit value,
    // while 100 mono 16-bit frames take only 200 bytes.
    wavPastItsData[41] = 0xff;
    wavPastItsData[42] = 0xff;
    wavPastItsData[43] = 0x7f;
    std::vector<uint8_t> wavWithoutChannels = MakeWAV(MakeTone(440.0f, 22050, 1, 100), 22050, 1);
    // This is the low byte of the channel count; its high byte is already 0 for mono, so the count
    // becomes 0.
    wavWithoutChannels[22] = 0;
    const std::vector<uint8_t> garbage(512, 0x5a);
    std::vector<uint8_t> oggHeaderThenGarbage = EncodeOggVorbis(MakeTone(440.0f, 22050, 1, 2205), 22050, 1);
    // Cutting to 64 bytes first matters, because the second resize fills only the bytes it adds.
    // The result starts as real Ogg data, so the failure comes after the start has been
    // recognised.
    oggHeaderThenGarbage.resize(64);
    oggHeaderThenGarbage.resize(600, 0x33);
    struct Row
    {
        const char* name;
        std::vector<uint8_t> data;
        int type;
        int loadType;
    };
    const Row rows[] = {
        {"WAV chunk past the data", wavPastItsData, kSoundTypeWav, AudioClip::kDecompressOnLoad},
        {"WAV of zero channels", wavWithoutChannels, kSoundTypeWav, AudioClip::kDecompressOnLoad},
        {"garbage Ogg", oggHeaderThenGarbage, kSoundTypeOggVorbis, AudioClip::kCompressedInMemory},
        {"garbage MPEG", garbage, kSoundTypeMpeg, AudioClip::kCompressedInMemory},
        {"garbage module", garbage, kSoundTypeXm, AudioClip::kDecompressOnLoad},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The manager can still hold an error from the row before, so the log starts empty and the
        // message checked below must come from this row.
        m_Log.Clear();
        AudioClip* clip = MakeClip(row.data, row.type, row.loadType);
        EXPECT_EQ(nullptr, clip->GetSound());
        EXPECT_EQ(nullptr, clip->CreateChannel());
        EXPECT_EQ(0.0f, clip->GetLength());
        EXPECT_NE(kSoundOK, manager->GetLastErrorCode());
        EXPECT_TRUE(m_Log.Contains("The sound could not be created: " + manager->GetLastErrorText())) << m_Log.Dump();
        AudioSource* source = MakeSource(clip);
        // Playing a clip that has no sound must do no harm: the source simply does not count as
        // playing after the update.
        source->Play();
        manager->Update();
        EXPECT_FALSE(source->IsPlaying());
    }
}
