// The RIFF WAVE reader: PCM of 8, 16, 24 or 32 bits and 32-bit float, with the extensible header.

#include "External/SoundSystem/PCMDecoder.h"

namespace
{
// Assembles the value byte by byte, low byte first as RIFF stores it, so the host's byte order
// does not matter: the bytes 52 49 46 46 (hex) give 0x46464952.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
} // namespace

// `source` is moved from only on success; after a null return the caller still owns it. `*result`
// is set ahead of each stage, so a plain `return nullptr` reports the error of the stage reached.
std::unique_ptr<SoundDecoder> OpenWavDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result)
{
    *result = kSoundErrFormat;
    uint8_t header[12];
    if (source->Seek(0) != kSoundOK || !ReadExactly(*source, header, 12) || ReadU32(header) != 0x46464952u ||
        ReadU32(header + 8) != 0x45564157u) // "RIFF" ... "WAVE"
        return nullptr;
    const uint32_t size = source->Size();
    *result = kSoundErrFileBad;
    SoundDecoderFormat format;
    format.type = kSoundTypeWav;
    bool haveFormat = false;
    uint32_t position = 12;
    while (position + 8 <= size)
    {
        uint8_t chunk[8];
        if (source->Seek(position) != kSoundOK || !ReadExactly(*source, chunk, 8))
            return nullptr;
        uint32_t id = ReadU32(chunk);
        uint32_t chunkSize = ReadU32(chunk + 4);
        // The loop condition has just shown that `body` is at most `size`, so the subtraction
        // below cannot wrap.
        uint32_t body = position + 8;
        // A chunk that claims more bytes than the data holds is corrupt, not something to allocate.
        if (chunkSize > size - body)
            return nullptr;
        if (id == 0x20746D66u) // "fmt "
        {
            if (chunkSize < 16)
                return nullptr;
            // Zeroed, because a 16-byte chunk fills only the first part. Bytes beyond 40 are left
            // unread; the next chunk is reached by an absolute seek, not from here.
            uint8_t fmt[40] = {};
            if (!ReadExactly(*source, fmt, chunkSize < 40 ? chunkSize : 40))
                return nullptr;
            uint16_t tag = ReadU16(fmt);
            int channels = ReadU16(fmt + 2);
            uint32_t rate = ReadU32(fmt + 4);
            int bits = ReadU16(fmt + 14);
            uint32_t channelMask = 0;
            if (tag == 0xFFFE && chunkSize >= 40)
            {
                channelMask = ReadU32(fmt + 20);
                tag = ReadU16(fmt + 24); // the sub-format's first two bytes name the coding
            }
            if (channels == 0 || channels > 16 || rate == 0 || rate > 384000)
                return nullptr;
            if (tag == 1 && bits == 8)
                format.format = kSoundFormatPcm8;
            else if (tag == 1 && bits == 16)
                format.format = kSoundFormatPcm16;
            else if (tag == 1 && bits == 24)
                format.format = kSoundFormatPcm24;
            else if (tag == 1 && bits == 32)
                format.format = kSoundFormatPcm32;
            else if (tag == 3 && bits == 32)
                format.format = kSoundFormatPcmfloat;
            else
            {
                *result = kSoundErrFormat;
                // The chunk is well formed but its coding is not handled, so this reports a format
                // error instead of a bad file.
                return nullptr;
            }
            format.channels = channels;
            format.speakers = SpeakerLayoutFromMask(channelMask, channels);
            format.frequency = static_cast<int>(rate);
            format.bits = bits;
            haveFormat = true;
        }
        else if (id == 0x61746164u) // "data"
        {
            if (!haveFormat)
                return nullptr;
            *result = kSoundOK;
            // The first data chunk ends the walk. No samples are read here: the decoder gets the
            // offset and length.
            return std::make_unique<PCMDecoder>(std::move(source), format, body, chunkSize, false);
        }
        // Chunks are padded to an even length: a body at 44 with 5 bytes puts the next chunk at
        // 50.
        position = body + chunkSize + (chunkSize & 1);
        // A smaller sum means that 32 bits overflowed; going on would walk the same chunks again.
        if (position < body)
            return nullptr;
    }
    return nullptr;
}
