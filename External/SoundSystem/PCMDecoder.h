#pragma once

// Plain PCM in a container of fixed-size frames: WAV, AIFF and raw data all end here once their
// header told where the samples are and how they look.

#include "External/SoundSystem/SoundDecoder.h"

#include <vector>

class PCMDecoder : public SoundDecoder
{
public:
    // dataOffset and dataBytes are checked by the caller against the source's size.
    PCMDecoder(std::unique_ptr<SoundByteSource> source, const SoundDecoderFormat& format, uint32_t dataOffset,
               uint32_t dataBytes, bool bigEndian);
    bool Seek(uint64_t frame) override;

protected:
    int64_t ReadFrames(float* destination, uint32_t frameCount) override;

private:
    std::unique_ptr<SoundByteSource> m_Source;
    uint32_t m_DataOffset;
    uint32_t m_FrameBytes;
    uint64_t m_Frame = 0;
    bool m_BigEndian;
    std::vector<uint8_t> m_Scratch;
};

// The readers of each container; null with *result set when the bytes are not theirs or are bad.
std::unique_ptr<SoundDecoder> OpenWavDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result);
std::unique_ptr<SoundDecoder> OpenAiffDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result);
std::unique_ptr<SoundDecoder> OpenRawDecoder(std::unique_ptr<SoundByteSource>& source,
                                             const SoundDecoderRequest& request, SoundResult* result);
