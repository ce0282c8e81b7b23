// Outside bytes through every decoder of the sound system: each reader picked by the bytes (and a
// suggested type) decodes to the end, seeks back and decodes again; then the same bytes become a
// sound of the chosen kind through createSound and play on the manual output until they end.
// Whatever the bytes, no crash, no read outside what was given, a refusal is an error code with
// its published text, and every decoded and every mixed sample is a finite number.
#include "External/SoundSystem/SoundDecoder.h"
#include "External/SoundSystem/SoundSystem.h"
#include "Fuzz/FuzzSoundDecodersInput.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace fuzzsounddecoders;

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckFinite(const float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Check(std::isfinite(samples[i]));
}

// What a decoder gives: finite and within the mixer's full scale, whatever the data held.
void CheckWithinFullScale(const float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Check(std::fabs(samples[i]) <= 1.0f);
}

// A long module or stream is cut here: ten seconds of mix is "the end" for a fuzz input.
const uint32_t kMaxFrames = 480000;

void DecodeToTheEnd(const std::vector<uint8_t>& bytes, const SoundDecoderRequest& request)
{
    SoundResult result = kSoundOK;
    auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    std::unique_ptr<SoundDecoder> decoder =
        OpenSoundDecoder(std::make_unique<MemorySoundByteSource>(shared), request, &result);
    Check((decoder != nullptr) == (result == kSoundOK));
    if (decoder == nullptr)
        return;
    const SoundDecoderFormat& format = decoder->GetFormat();
    Check(format.channels > 0 && format.frequency > 0);
    std::vector<float> buffer(static_cast<size_t>(1024) * format.channels);
    for (int pass = 0; pass < 2; ++pass)
    {
        uint64_t frames = 0;
        while (frames < kMaxFrames)
        {
            int64_t got = decoder->Read(buffer.data(), 1024);
            Check(got <= 1024);
            if (got <= 0)
                break;
            CheckWithinFullScale(buffer.data(), static_cast<size_t>(got) * format.channels);
            frames += static_cast<uint64_t>(got);
        }
        if (!decoder->Seek(0))
            break;
    }
}

void PlayThroughTheSystem(const std::vector<uint8_t>& bytes, const SoundDecoderRequest& request, uint8_t options)
{
    SoundLayer::System* system = nullptr;
    Check(SoundLayer::System_Create(&system) == kSoundOK);
    system->setOutput(kSoundOutputTypeManual);
    Check(system->init(8, kSoundInitNormal, nullptr) == kSoundOK);
    SoundCreateInfo exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = kSoundCreateInfoSize;
    exinfo.length = static_cast<unsigned int>(bytes.size());
    exinfo.suggestedsoundtype = request.suggestedType;
    exinfo.numchannels = request.channels;
    exinfo.defaultfrequency = request.frequency;
    exinfo.format = request.format;
    SoundMode mode = kSoundOpenMemory | kSound2D;
    if ((options & 0x30) == kCompressedSample)
        mode |= kSoundCreateCompressedSample;
    else if ((options & 0x30) == kStream)
        mode |= kSoundCreateStream;
    if (request.openRaw)
        mode |= kSoundOpenRaw;
    SoundLayer::Sound* sound = nullptr;
    SoundResult result = bytes.empty()
                             ? kSoundErrInvalidParam
                             : system->createSound(reinterpret_cast<const char*>(bytes.data()), mode, &exinfo, &sound);
    Check(std::strcmp(SoundErrorString(result), "Unknown error.") != 0);
    Check((sound != nullptr) == (result == kSoundOK));
    if (sound != nullptr)
    {
        SoundLayer::Channel* channel = nullptr;
        if (system->playSound(kSoundChannelFree, sound, false, &channel) == kSoundOK)
        {
            // Twice the pitch: the resampler reads two frames for each it writes.
            channel->setFrequency(96000.0f);
            std::vector<float> out(4096 * 2);
            bool playing = true;
            for (uint32_t mixed = 0; mixed < kMaxFrames / 4 && playing; mixed += 4096)
            {
                system->mixManualOutput(out.data(), 4096);
                CheckFinite(out.data(), out.size());
                playing = channel->isPlaying(&playing) == kSoundOK;
            }
        }
        sound->release();
    }
    system->release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    SoundDecoderRequest request;
    request.suggestedType = kSuggestedTypes[options & 15];
    if ((options & kRaw) != 0)
    {
        const SoundFormat formats[4] = {kSoundFormatPcm8, kSoundFormatPcm16,
                                              kSoundFormatPcm24, kSoundFormatPcmfloat};
        request.openRaw = true;
        request.format = formats[options & 3];
        request.channels = (options >> 2) & 3; // 0 must be refused
        request.frequency = 44100;
    }
    DecodeToTheEnd(bytes, request);
    PlayThroughTheSystem(bytes, request, options);
    return 0;
}
