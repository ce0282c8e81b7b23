#pragma once

// One decoder per container: it reads its bytes from a SoundByteSource and gives interleaved float
// frames at the data's own rate. Each takes outside bytes: every length it meets is checked against
// what the source holds, and nothing is allocated by a declared size the bytes cannot back.

#include "External/SoundSystem/SoundByteSource.h"

#include <cstdint>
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
    // bytes are not there yet (try again later), kReadError for data that cannot be decoded.
    virtual int64_t Read(float* destination, uint32_t frameCount) = 0;
    // To a frame from the start; false when the data cannot be sought.
    virtual bool Seek(uint64_t frame) = 0;

protected:
    SoundDecoderFormat m_Format;
};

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
