/*
 * Reads fixed-size PCM frames from a byte source and turns them into floats, integers landing
 * between -1 and 1. OpenRawDecoder checks a request and builds the decoder; ReadFrames then fills
 * a scratch buffer, converts the whole frames in it and counts them. The frame count and the
 * source's position describe the same place, so reading and seeking have to move them together.
 */
#include "External/SoundSystem/PCMDecoder.h"

#include <cstring>

// The 0 for other formats is how OpenRawDecoder refuses them. It must not reach the PCMDecoder
// constructor, which divides by the frame size made from it.
int BytesPerPCMSample(SoundFormat format)
{
    switch (format)
    {
    case kSoundFormatPcm8: return 1;
    case kSoundFormatPcm16: return 2;
    case kSoundFormatPcm24: return 3;
    case kSoundFormatPcm32: return 4;
    case kSoundFormatPcmfloat: return 4;
    default: return 0;
    }
}

void ConvertPCMToFloat(const uint8_t* source, SoundFormat format, bool bigEndian, float* destination,
                       uint32_t sampleCount)
{
    int size = BytesPerPCMSample(format);
    for (uint32_t i = 0; i < sampleCount; ++i, source += size)
    {
        // The bytes are put lowest first whatever the source's order, so the cases below need only
        // one set of shifts: big-endian 12 34 56 becomes 56 34 12.
        uint8_t b[4] = {0, 0, 0, 0};
        for (int k = 0; k < size; ++k)
            b[k] = bigEndian ? source[size - 1 - k] : source[k];
        switch (format)
        {
        case kSoundFormatPcm8:
            // WAV's 8-bit samples are unsigned; AIFF's are signed and arrive here flipped.
            destination[i] = (static_cast<int>(b[0]) - 128) / 128.0f;
            break;
        case kSoundFormatPcm16:
            destination[i] = static_cast<int16_t>(b[0] | (b[1] << 8)) / 32768.0f;
            break;
        case kSoundFormatPcm24:
        {
            // The sample sits in the top three bytes so that its sign lands in bit 31, and the
            // shift down by 8 spreads it. Bytes FF FF FF give -256, then -1.
            int32_t v = static_cast<int32_t>((uint32_t(b[0]) << 8) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 24));
            destination[i] = (v >> 8) / 8388608.0f;
            break;
        }
        case kSoundFormatPcm32:
        {
            int32_t v = static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                             (uint32_t(b[3]) << 24));
            // Divided as a double, which holds all 32 bits, so rounding happens once, in the cast;
            // the largest sample becomes exactly 1.0.
            destination[i] = static_cast<float>(v / 2147483648.0);
            break;
        }
        case kSoundFormatPcmfloat:
        {
            uint32_t bits = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
            // Whatever the bits: MakeSamplesFinite holds the decoder's output to finite values.
            std::memcpy(&destination[i], &bits, 4);
            break;
        }
        default: destination[i] = 0.0f; break;
        }
    }
}

PCMDecoder::PCMDecoder(std::unique_ptr<SoundByteSource> source, const SoundDecoderFormat& format, uint32_t dataOffset,
                       uint32_t dataBytes, bool bigEndian)
    : m_Source(std::move(source)), m_DataOffset(dataOffset), m_BigEndian(bigEndian)
{
    m_Format = format;
    m_FrameBytes = static_cast<uint32_t>(BytesPerPCMSample(format.format) * format.channels);
    // A part frame at the end is not counted: 10 bytes of 4-byte frames make 2 frames.
    m_Format.lengthFrames = dataBytes / m_FrameBytes;
    m_Format.lengthKnown = true;
    m_Format.lengthBackedByData = m_Source->Size() != 0;
    m_Source->Seek(m_DataOffset);
}

int64_t PCMDecoder::ReadFrames(float* destination, uint32_t frameCount)
{
    // This cannot wrap below zero, since reads stop at the length and Seek holds the frame to it.
    uint64_t left = m_Format.lengthFrames - m_Frame;
    uint32_t frames = left < frameCount ? static_cast<uint32_t>(left) : frameCount;
    if (frames == 0)
        return 0;
    uint32_t bytes = frames * m_FrameBytes;
    if (m_Scratch.size() < bytes)
        m_Scratch.resize(bytes);
    uint32_t got = 0;
    SoundResult result = m_Source->Read(m_Scratch.data(), bytes, &got);
    if (result == kSoundErrNotReady)
        return kReadNotReady;
    if (result != kSoundOK)
        return kReadError;
    // A part frame waits for the rest of its bytes.
    uint32_t whole = got / m_FrameBytes;
    // Steps back over a part frame so the next read starts on a frame boundary. With 4-byte
    // frames, 10 bytes give 2 frames and a step back of 2.
    if (got % m_FrameBytes != 0)
        m_Source->Seek(m_Source->Tell() - got % m_FrameBytes);
    // Zero means the end, so it is answered only when no bytes came and the source stands at its
    // end.
    if (whole == 0)
        return got == 0 && m_Source->Tell() >= m_Source->Size() ? int64_t(0) : int64_t(kReadNotReady);
    ConvertPCMToFloat(m_Scratch.data(), m_Format.format, m_BigEndian, destination, whole * m_Format.channels);
    m_Frame += whole;
    return whole;
}

bool PCMDecoder::Seek(uint64_t frame)
{
    if (frame > m_Format.lengthFrames)
        frame = m_Format.lengthFrames;
    // Worked out in 64 bits, so a place beyond the source's 32-bit positions is refused, not
    // wrapped. The frame count changes only once the source has moved.
    uint64_t position = m_DataOffset + frame * m_FrameBytes;
    if (position > 0xFFFFFFFFull || m_Source->Seek(static_cast<uint32_t>(position)) != kSoundOK)
        return false;
    m_Frame = frame;
    return true;
}

std::unique_ptr<SoundDecoder> OpenRawDecoder(std::unique_ptr<SoundByteSource>& source,
                                             const SoundDecoderRequest& request, SoundResult* result)
{
    int sampleBytes = BytesPerPCMSample(request.format);
    // A refusal leaves the source with the caller; ownership passes only when the decoder is made.
    if (request.channels <= 0 || request.channels > 16 || request.frequency <= 0 || sampleBytes == 0)
    {
        *result = kSoundErrFormat;
        return nullptr;
    }
    SoundDecoderFormat format;
    format.type = kSoundTypeRaw;
    format.format = request.format;
    format.channels = request.channels;
    format.bits = sampleBytes * 8;
    format.frequency = request.frequency;
    uint32_t size = source->Size();
    *result = kSoundOK;
    return std::make_unique<PCMDecoder>(std::move(source), format, 0, size, false);
}
