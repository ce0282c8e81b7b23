// Tracker modules (IT, XM, S3M, MOD) through libopenmpt, rendered at the mixer's 48 kHz in stereo.

#include "External/SoundSystem/CodecDecoders.h"

#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <vector>

namespace
{
const int kModuleRate = 48000;

// Open must succeed before frames are read, since it creates the module and sets the length that
// bounds ReadFrames and Seek.
class ModuleDecoder : public SoundDecoder
{
public:
    ~ModuleDecoder() override
    {
        // The module is null when Open was never called or the library refused the data.
        if (m_Module != nullptr)
            openmpt_module_destroy(m_Module);
    }

    SoundResult Open(const std::vector<uint8_t>& bytes)
    {
        int error = 0;
        m_Module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                                      openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
        if (m_Module == nullptr)
            return kSoundErrFormat;
        const char* typeName = openmpt_module_get_metadata(m_Module, "type");
        SoundType type = kSoundTypeUnknown;
        if (typeName != nullptr)
        {
            if (std::strcmp(typeName, "it") == 0)
                type = kSoundTypeIt;
            else if (std::strcmp(typeName, "xm") == 0)
                type = kSoundTypeXm;
            else if (std::strcmp(typeName, "s3m") == 0)
                type = kSoundTypeS3m;
            else if (std::strcmp(typeName, "mod") == 0)
                type = kSoundTypeMod;
            // The library hands the string over to its caller, so it is released once the type is
            // settled.
            openmpt_free_string(typeName);
        }
        // The library opens more formats than these four; the others are refused, and the
        // destructor frees the module.
        if (type == kSoundTypeUnknown)
            return kSoundErrFormat;
        double seconds = openmpt_module_get_duration_seconds(m_Module);
        // The negated test also catches NaN. The 24-hour cap turns away infinity and keeps the
        // length at or below 86400 x 48000 = 4147200000 frames.
        if (!(seconds > 0.0) || seconds > 24.0 * 3600.0)
            return kSoundErrFormat;
        m_Format.type = type;
        m_Format.format = kSoundFormatPcm16;
        m_Format.bits = 16;
        m_Format.channels = 2;
        m_Format.frequency = kModuleRate;
        m_Format.lengthFrames = static_cast<uint64_t>(seconds * kModuleRate);
        m_Format.lengthKnown = true;
        return kSoundOK;
    }

    int64_t ReadFrames(float* destination, uint32_t frameCount) override
    {
        // Cannot wrap, as Seek and the limit below keep m_Frame at or under the length. With
        // 120000 frames and 119500 rendered, a request for 1024 is cut to 500.
        uint64_t left = m_Format.lengthFrames - m_Frame;
        if (left < frameCount)
            frameCount = static_cast<uint32_t>(left);
        if (frameCount == 0)
            return 0;
        size_t frames = openmpt_module_read_interleaved_float_stereo(m_Module, kModuleRate, frameCount, destination);
        // Counts what was really rendered, which may be fewer than asked for.
        m_Frame += frames;
        return static_cast<int64_t>(frames);
    }

    bool Seek(uint64_t frame) override
    {
        openmpt_module_set_position_seconds(m_Module, static_cast<double>(frame) / kModuleRate);
        // Clamped so a seek past the end makes the next read return 0 instead of wrapping the
        // remaining count.
        m_Frame = frame < m_Format.lengthFrames ? frame : m_Format.lengthFrames;
        return true;
    }

private:
    openmpt_module* m_Module = nullptr;
    uint64_t m_Frame = 0;
};
} // namespace

// The source is only read, never moved from, so it stays with the caller on success as well as on
// failure.
std::unique_ptr<SoundDecoder> OpenModuleDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result)
{
    if (source->Seek(0) != kSoundOK)
    {
        *result = kSoundErrFileBad;
        return nullptr;
    }
    // The library's own look at the first bytes turns most other data away before it is all read
    // and tried against every module format.
    std::vector<uint8_t> head(openmpt_probe_file_header_get_recommended_size());
    uint32_t headBytes = 0;
    SoundResult read = source->Read(head.data(), static_cast<uint32_t>(head.size()), &headBytes);
    if (read != kSoundOK)
    {
        *result = read;
        return nullptr;
    }
    int probe = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), headBytes,
                                          source->Size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
                                          nullptr, nullptr, nullptr);
    // Only a clear no or an error stops here; a probe that wants more data goes on to the full
    // load, where Open decides.
    if (probe == OPENMPT_PROBE_FILE_HEADER_RESULT_FAILURE || probe == OPENMPT_PROBE_FILE_HEADER_RESULT_ERROR)
    {
        *result = kSoundErrFormat;
        return nullptr;
    }
    // The library wants the whole image; it grows as bytes arrive, never by the declared size alone.
    std::vector<uint8_t> bytes;
    // The probe consumed the head, and without the rewind the image would lack its first bytes.
    if (source->Seek(0) != kSoundOK)
    {
        *result = kSoundErrFileBad;
        return nullptr;
    }
    uint8_t chunk[16384];
    for (;;)
    {
        uint32_t got = 0;
        SoundResult read = source->Read(chunk, sizeof(chunk), &got);
        if (read != kSoundOK)
        {
            *result = read;
            return nullptr;
        }
        // A successful read of no bytes marks the end of the source.
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::unique_ptr<ModuleDecoder> decoder = std::make_unique<ModuleDecoder>();
    *result = decoder->Open(bytes);
    // On failure the unique_ptr destroys the decoder, and with it any module Open had already
    // created.
    if (*result != kSoundOK)
        return nullptr;
    return decoder;
}
