// The AIFF reader (and uncompressed AIFC): big-endian PCM of 8 to 32 bits, the rate as an 80-bit
// extended float.

#include "External/SoundSystem/PCMDecoder.h"

#include <cmath>

namespace
{
// Each byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted left
// by 24 would overflow a signed int.
uint32_t ReadU32BE(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }
uint16_t ReadU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Sign bit, 15-bit exponent biased by 16383, then a 64-bit mantissa whose top bit is the explicit
// integer bit, hence the further 63 in the scaling. For 44100 the exponent is 0x400E (16398) and
// the mantissa is 0xAC44 shifted left by 48; 16398 - 16383 - 63 = -48 brings it back to 44100.
double ReadExtended(const uint8_t* p)
{
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // Infinity and NaN become -1.0, which the caller's rate range refuses.
    if (exponent == 0x7FFF)
        return -1.0;
    double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}
} // namespace

// The source is moved from only once the sound data is found, so on a null return the caller still
// owns it, though its read position has changed. The result is a format error until the header
// matches, then a bad-file error unless the encoding itself is unsupported.
std::unique_ptr<SoundDecoder> OpenAiffDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result)
{
    *result = kSoundErrFormat;
    uint8_t header[12];
    if (source->Seek(0) != kSoundOK || !ReadExactly(*source, header, 12) || ReadU32BE(header) != 0x464F524Du)
        return nullptr; // "FORM"
    uint32_t kind = ReadU32BE(header + 8);
    if (kind != 0x41494646u && kind != 0x41494643u) // "AIFF", "AIFC"
        return nullptr;
    const uint32_t size = source->Size();
    *result = kSoundErrFileBad;
    SoundDecoderFormat format;
    format.type = kSoundTypeAiff;
    bool haveCommon = false;
    bool littleEndian = false;
    uint32_t declaredFrames = 0;
    uint32_t position = 12;
    while (position + 8 <= size)
    {
        uint8_t chunk[8];
        if (source->Seek(position) != kSoundOK || !ReadExactly(*source, chunk, 8))
            return nullptr;
        uint32_t id = ReadU32BE(chunk);
        uint32_t chunkSize = ReadU32BE(chunk + 4);
        uint32_t body = position + 8;
        // The loop condition keeps body within size, so this subtraction cannot wrap, whereas body
        // + chunkSize could.
        if (chunkSize > size - body)
            return nullptr;
        if (id == 0x434F4D4Du) // "COMM"
        {
            if (chunkSize < 18)
                return nullptr;
            // 18 bytes are common to both kinds; AIFC adds a four-byte compression code. Anything
            // after it stays unread, since the next chunk is reached by an absolute seek.
            uint8_t comm[22] = {};
            if (!ReadExactly(*source, comm, chunkSize < 22 ? chunkSize : 22))
                return nullptr;
            int channels = ReadU16BE(comm);
            declaredFrames = ReadU32BE(comm + 2);
            int bits = ReadU16BE(comm + 6);
            double rate = ReadExtended(comm + 8);
            if (kind == 0x41494643u)
            {
                if (chunkSize < 22)
                    return nullptr;
                uint32_t compression = ReadU32BE(comm + 18);
                if (compression == 0x736F7774u) // "sowt": little-endian PCM
                    littleEndian = true;
                else if (compression != 0x4E4F4E45u) // "NONE"
                {
                    *result = kSoundErrFormat;
                    return nullptr;
                }
            }
            if (channels == 0 || channels > 16 || !(rate >= 1.0 && rate <= 384000.0))
                return nullptr;
            if (bits <= 0 || bits > 32)
            {
                *result = kSoundErrFormat;
                return nullptr;
            }
            // Odd depths round up to whole bytes: 12 bits gives 19 / 8 = 2, read as 16-bit PCM.
            int bytes = (bits + 7) / 8;
            format.format = bytes == 1 ? kSoundFormatPcm8
                          : bytes == 2 ? kSoundFormatPcm16
                          : bytes == 3 ? kSoundFormatPcm24
                                       : kSoundFormatPcm32;
            format.channels = channels;
            format.bits = bytes * 8;
            format.frequency = static_cast<int>(rate + 0.5);
            haveCommon = true;
        }
        else if (id == 0x53534E44u) // "SSND"
        {
            // The frame size below comes from COMM, so sound data ahead of it is refused.
            if (!haveCommon || chunkSize < 8)
                return nullptr;
            uint8_t ssnd[8];
            if (!ReadExactly(*source, ssnd, 8))
                return nullptr;
            uint32_t offset = ReadU32BE(ssnd);
            if (offset > chunkSize - 8)
                return nullptr;
            uint32_t dataBytes = chunkSize - 8 - offset;
            // 64 bits, because a 32-bit frame count times up to 64 bytes a frame can exceed 32
            // bits.
            uint64_t frameBytes = static_cast<uint64_t>(format.bits / 8) * format.channels;
            // The common chunk's frame count may say less than the chunk holds, never more.
            if (static_cast<uint64_t>(declaredFrames) * frameBytes < dataBytes)
                dataBytes = static_cast<uint32_t>(declaredFrames * frameBytes);
            if (format.format == kSoundFormatPcm8)
            {
                // Signed 8-bit: decoded through a source that flips the sign bit.
                class SignedBytes : public SoundByteSource
                {
                public:
                    explicit SignedBytes(std::unique_ptr<SoundByteSource> inner) : m_Inner(std::move(inner)) {}
                    SoundResult Read(void* d, uint32_t c, uint32_t* r) override
                    {
                        SoundResult res = m_Inner->Read(d, c, r);
                        // Flipping the top bit maps -128 (0x80) to 0 and 0 to 0x80. Bytes map one
                        // to one, so seeks and sizes pass straight through.
                        for (uint32_t i = 0; i < *r; ++i)
                            static_cast<uint8_t*>(d)[i] ^= 0x80;
                        return res;
                    }
                    SoundResult Seek(uint32_t p) override { return m_Inner->Seek(p); }
                    uint32_t Tell() const override { return m_Inner->Tell(); }
                    uint32_t Size() const override { return m_Inner->Size(); }

                private:
                    std::unique_ptr<SoundByteSource> m_Inner;
                };
                source = std::make_unique<SignedBytes>(std::move(source));
            }
            *result = kSoundOK;
            return std::make_unique<PCMDecoder>(std::move(source), format, body + 8 + offset, dataBytes, !littleEndian);
        }
        // Chunks are padded to even length, and the pad byte is not in chunkSize: a body at 20
        // with 5 bytes puts the next chunk at 26.
        position = body + chunkSize + (chunkSize & 1);
        if (position < body)
            return nullptr;
    }
    return nullptr;
}
