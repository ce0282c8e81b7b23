#pragma once

// One decoder per container: it reads its bytes from a SoundByteSource and gives interleaved float
// frames at the data's own rate. Each takes outside bytes: every length it meets is checked against
// what the source holds, and nothing is allocated by a declared size the bytes cannot back.

#include "External/SoundSystem/SoundByteSource.h"
#include "External/SoundSystem/SpeakerLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

struct SoundDecoderFormat
{
    SoundType type = kSoundTypeUnknown;
    SoundFormat format = kSoundFormatNone;
    int channels = 0;
    int bits = 0;
    int frequency = 0;
    uint64_t lengthFrames = 0; // 0 with lengthKnown false: until the end is met
    bool lengthKnown = false;
    // The length was counted in the data itself (PCM bytes, scanned MPEG frames), not taken from a
    // header's word: memory may be set aside for it at once.
    bool lengthBackedByData = false;
    // The speaker of each channel; the WAV layout of the count unless the data says otherwise.
    SpeakerLayout speakers = DefaultSpeakerLayout(0);
};

class SoundDecoder
{
public:
    enum ReadResult : int64_t
    {
        kReadError = -1,
        kReadNotReady = -2,
    };

    virtual ~SoundDecoder() = default;
    const SoundDecoderFormat& GetFormat() const { return m_Format; }
    // Up to frameCount frames of channels interleaved floats; 0 at the end, kReadNotReady when the
    // bytes are not there yet (try again later), kReadError for data that cannot be decoded. Every
    // sample given is finite and within the mixer's full scale (see MakeSamplesFinite), whatever
    // the data held.
    int64_t Read(float* destination, uint32_t frameCount);
    // To a frame from the start; false when the data cannot be sought.
    virtual bool Seek(uint64_t frame) = 0;

protected:
    // The container's or codec's own frames, as they decode.
    virtual int64_t ReadFrames(float* destination, uint32_t frameCount) = 0;

    SoundDecoderFormat m_Format;
};

// The largest magnitude a decoded sample keeps: the mixer's full scale. Data may hold anything (a
// float WAV can hold 3e38); a sample past full scale is a click the mix would only clip later, after
// an echo or a reverb had repeated it far louder than anything the game meant to play.
const float kMaxDecodedSample = 1.0f;
// Decoded samples as the mixer takes them: not-a-number is silence, anything else past full scale
// (infinities included) full scale of its sign.
void MakeSamplesFinite(float* samples, size_t count);

// A sound type or format code as a caller's record or stored data holds it, read as the integer it
// is: a code outside the enumeration is unknown (no format), never an enumeration value the type
// does not have.
SoundType SoundTypeFromCode(int64_t code);
SoundFormat SoundFormatFromCode(int64_t code);
// The code in a record's enumeration field, read as the integer its bytes hold.
template<class Enumeration>
int32_t ReadEnumerationCode(const Enumeration& field)
{
    static_assert(sizeof(Enumeration) == sizeof(int32_t), "the record's codes are 32-bit");
    int32_t code;
    std::memcpy(&code, &field, sizeof(code));
    return code;
}

// What the decoder of a sound is told besides its bytes: raw and user sounds take their format from
// here.
struct SoundDecoderRequest
{
    SoundType suggestedType = kSoundTypeUnknown;
    bool openRaw = false;
    int channels = 0;
    int frequency = 0;
    SoundFormat format = kSoundFormatNone;
};

// Tries the suggested type first, then the others; kSoundErrFormat for bytes no decoder takes,
// GCADPCM and XMA (refused), and zero channels or rate.
std::unique_ptr<SoundDecoder> OpenSoundDecoder(std::unique_ptr<SoundByteSource> source,
                                               const SoundDecoderRequest& request, SoundResult* result);

// Bytes per sample of a PCM format, 0 for the others.
int BytesPerPCMSample(SoundFormat format);
// Little-endian PCM samples (8-bit unsigned, the others signed; 32-bit float) to floats.
void ConvertPCMToFloat(const uint8_t* source, SoundFormat format, bool bigEndian, float* destination,
                       uint32_t sampleCount);
