/*
 * Picks a decoder for a byte source and bounds the samples it gives. OpenSoundDecoder tries the
 * openers in order and returns the first decoder that takes the bytes, or null with the most
 * telling error in result. Decoded frames then reach callers through SoundDecoder::Read, which
 * runs the decoder's own ReadFrames and clamps what it wrote.
 */
#include "External/SoundSystem/SoundDecoder.h"

#include "External/SoundSystem/CodecDecoders.h"
#include "External/SoundSystem/PCMDecoder.h"

#include <cmath>

namespace
{
// The source goes by reference so that an opener that declines can leave it for the next one.
typedef std::unique_ptr<SoundDecoder> (*OpenFunction)(std::unique_ptr<SoundByteSource>& source, SoundResult* result);

OpenFunction OpenFunctionForType(SoundType type)
{
    switch (type)
    {
    case kSoundTypeWav: return OpenWavDecoder;
    case kSoundTypeAiff: return OpenAiffDecoder;
    case kSoundTypeOggVorbis: return OpenVorbisDecoder;
    case kSoundTypeMpeg: return OpenMpegDecoder;
    case kSoundTypeIt:
    case kSoundTypeXm:
    case kSoundTypeS3m:
    case kSoundTypeMod: return OpenModuleDecoder;
    default: return nullptr;
    }
}
} // namespace

int64_t SoundDecoder::Read(float* destination, uint32_t frameCount)
{
    const int64_t frames = ReadFrames(destination, frameCount);
    // Zero and the negative ReadResult codes pass through with the buffer untouched.
    if (frames > 0)
        MakeSamplesFinite(destination, static_cast<size_t>(frames) * static_cast<size_t>(m_Format.channels));
    return frames;
}

void MakeSamplesFinite(float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float v = samples[i];
        // Comparisons with not-a-number are false, so it falls through to the test below. 0.5 is
        // kept, 3.0 becomes 1.0 and negative infinity becomes -1.0.
        if (std::fabs(v) <= kMaxDecodedSample)
            continue;
        if (std::isnan(v))
            samples[i] = 0.0f;
        else
            samples[i] = v > 0.0f ? kMaxDecodedSample : -kMaxDecodedSample;
    }
}

SoundType SoundTypeFromCode(int64_t code)
{
    return code >= 0 && code < kSoundTypeMax ? static_cast<SoundType>(code) : kSoundTypeUnknown;
}

SoundFormat SoundFormatFromCode(int64_t code)
{
    return code >= 0 && code < kSoundFormatMax ? static_cast<SoundFormat>(code) : kSoundFormatNone;
}

std::unique_ptr<SoundDecoder> OpenSoundDecoder(std::unique_ptr<SoundByteSource> source,
                                               const SoundDecoderRequest& request, SoundResult* result)
{
    *result = kSoundErrFormat;
    if (source == nullptr)
        return nullptr;
    // Console ADPCM and XMA have no decoder here; refusing them beats playing noise.
    if (request.suggestedType == kSoundTypeGcadpcm || request.suggestedType == kSoundTypeXma ||
        request.format == kSoundFormatGcadpcm || request.format == kSoundFormatXma)
        return nullptr;
    // Raw data goes by the request's format alone, so no other opener is tried.
    if (request.openRaw || request.suggestedType == kSoundTypeRaw)
        return OpenRawDecoder(source, request, result);
    if (source->Size() == 0)
        return nullptr;

    // The suggested reader first, then the strict containers before the lenient ones: MPEG frames
    // can be found almost anywhere, so MPEG comes last.
    OpenFunction order[] = {OpenFunctionForType(request.suggestedType), OpenWavDecoder, OpenAiffDecoder,
                            OpenVorbisDecoder, OpenModuleDecoder, OpenMpegDecoder};
    // A plain format error gives way to the first more specific one, which then stays:
    // kSoundErrFormat, kSoundErrFileBad, kSoundErrMemory in turn end as kSoundErrFileBad.
    SoundResult firstFailure = kSoundOK;
    for (OpenFunction open : order)
    {
        // The suggested type may have no opener, as when it is unknown.
        if (open == nullptr)
            continue;
        SoundResult attempt = kSoundErrFormat;
        std::unique_ptr<SoundDecoder> decoder = open(source, &attempt);
        if (decoder != nullptr)
        {
            const SoundDecoderFormat& format = decoder->GetFormat();
            if (format.channels <= 0 || format.frequency <= 0)
            {
                *result = kSoundErrFormat;
                return nullptr;
            }
            *result = kSoundOK;
            return decoder;
        }
        // Stops the search, because bytes that have not arrived cannot rule this reader out, and a
        // later, more lenient one might claim them.
        if (attempt == kSoundErrNotReady)
        {
            *result = attempt;
            return nullptr;
        }
        // A reader that knew the bytes as its own says best what is wrong with them.
        if (firstFailure == kSoundOK || (firstFailure == kSoundErrFormat && attempt != kSoundErrFormat))
            firstFailure = attempt;
        // An opener can take the source and still fail, which leaves nothing to offer the rest.
        if (source == nullptr)
            break;
    }
    *result = firstFailure == kSoundOK ? kSoundErrFormat : firstFailure;
    return nullptr;
}
