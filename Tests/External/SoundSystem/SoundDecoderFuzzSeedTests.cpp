// The seed corpus of FuzzSoundDecoders: small sounds of every container the decoders read, whole
// and cut short, made at test time by our own writers and the reference encoders, each as one kind
// of sound. Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the layout.
#include <gtest/gtest.h>

#include <limits>

#include "Fuzz/FuzzSoundDecodersInput.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

using namespace fuzzsounddecoders;
using namespace SoundFixtures;

namespace
{
// Takes its own copy, so the caller's bytes stay whole for the other seeds. The length rounds
// down: 100 bytes become 66.
std::vector<uint8_t> CutShort(std::vector<uint8_t> bytes)
{
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

fuzzseedcorpus::SeedList MakeSoundDecoderSeeds()
{
    std::vector<int16_t> mono = MakeSine16(440.0, 8000, 1, 400);
    std::vector<int16_t> stereo = MakeSine16(440.0, 8000, 2, 400);
    std::vector<int16_t> tone48 = MakeSine16(440.0, 48000, 1, 2400);
    std::vector<uint8_t> wav = MakeWav16(stereo, 2, 8000);
    std::vector<uint8_t> pcm8(400);
    // 8-bit WAV samples are unsigned with silence at 128, so the signed top byte, -128 to 127,
    // moves up to 0 to 255.
    for (size_t i = 0; i < pcm8.size(); ++i)
        pcm8[i] = static_cast<uint8_t>((mono[i] >> 8) + 128);
    std::vector<float> floats = ToFloat(mono);
    std::vector<uint8_t> ogg = EncodeOggVorbis(ToFloat(tone48), 1, 48000, 0.1f);
    std::vector<uint8_t> mp3 = EncodeMp3(tone48, 1, 48000, 32);
    std::vector<uint8_t> module = WriteTrackerModule();
    std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(mono.data()),
                             reinterpret_cast<const uint8_t*>(mono.data()) + mono.size() * 2);
    std::vector<uint8_t> wavPastEnd = wav;
    // Bytes 40 to 43 hold the data chunk's size, low byte first. The 1600 bytes of sound are
    // 0x00000640; with these two bytes changed the header claims 0x7F0006F0, about two thousand
    // million.
    wavPastEnd[40] = 0xF0;
    wavPastEnd[43] = 0x7F;

    fuzzseedcorpus::SeedList seeds;
    // The first argument says how the bytes are to be opened, the second is the file itself. The
    // same bytes come back under several openings, so that whole, compressed and streamed reading
    // each have a seed.
    seeds.emplace_back("wav-16-stereo", MakeInput(1 | kDecodedSample, wav));
    seeds.emplace_back("wav-16-stereo-stream", MakeInput(0 | kStream, wav));
    seeds.emplace_back("wav-8", MakeInput(1, WrapWav(pcm8.data(), 400, 1, 8000, 8)));
    seeds.emplace_back("wav-float", MakeInput(0, WrapWav(floats.data(), 1600, 1, 8000, 32, 3)));
    // Huge values, values just past full scale and values that are no finite number, with two
    // ordinary samples at the end that a reader should still get right.
    const float outOfRange[] = {3e38f, -3e38f, 1.5f, -1.0001f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.5f};
    seeds.emplace_back("wav-float-out-of-range", MakeInput(0, WrapWav(outOfRange, sizeof(outOfRange), 1, 8000, 32, 3)));
    seeds.emplace_back("wav-data-past-the-end", MakeInput(1, wavPastEnd));
    seeds.emplace_back("wav-cut-short", MakeInput(1, CutShort(wav)));
    seeds.emplace_back("aiff-16", MakeInput(2, MakeAiff16(mono, 1, 8000)));
    seeds.emplace_back("raw-16-mono", MakeInput(kRaw | 1 | (1 << 2), raw));
    // The same bytes as the seed before, without the 1 << 2 that goes with its one channel, so the
    // raw data comes with no channel count.
    seeds.emplace_back("raw-no-channels", MakeInput(kRaw | 1, raw));
    seeds.emplace_back("ogg", MakeInput(3, ogg));
    seeds.emplace_back("ogg-compressed", MakeInput(3 | kCompressedSample, ogg));
    seeds.emplace_back("ogg-stream", MakeInput(0 | kStream, ogg));
    seeds.emplace_back("ogg-cut-short", MakeInput(3, CutShort(ogg)));
    seeds.emplace_back("mp3", MakeInput(4, mp3));
    seeds.emplace_back("mp3-compressed", MakeInput(4 | kCompressedSample, mp3));
    seeds.emplace_back("mp3-cut-short", MakeInput(0 | kStream, CutShort(mp3)));
    seeds.emplace_back("module", MakeInput(5, module));
    seeds.emplace_back("module-stream", MakeInput(0 | kStream, module));
    seeds.emplace_back("module-cut-short", MakeInput(5, CutShort(module)));
    // WAV bytes opened under a kind that does not fit them.
    seeds.emplace_back("gcadpcm", MakeInput(10, wav));
    // No sound bytes at all, so just what MakeInput adds itself is left.
    seeds.emplace_back("empty", MakeInput(0, {}));
    return seeds;
}
} // namespace

TEST(SoundDecoderFuzzSeeds, MatchWhatTheWritersMake)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzSoundDecoders", MakeSoundDecoderSeeds());
}
