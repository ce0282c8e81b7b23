// MPEG audio through libmpg123, reading the sound's byte source through its reader callbacks. The
// length is found by scanning every frame header, so it is exact whatever the headers claim. Frames
// must follow one another from the start (after any ID3 tag): no searching through the bytes for
// something that looks like a frame, which would make sounds out of garbage.

#include "External/SoundSystem/CodecDecoders.h"

#include <mpg123.h>

#include <cerrno>
#include <mutex>

namespace
{
ssize_t MpegRead(void* user, void* destination, size_t count)
{
    SoundByteSource* source = static_cast<SoundByteSource*>(user);
    uint32_t got = 0;
    if (count > 0x7FFFFFFF)
        count = 0x7FFFFFFF;
    SoundResult result = source->Read(destination, static_cast<uint32_t>(count), &got);
    if (result == kSoundErrNotReady)
    {
        errno = EAGAIN;
        return -1;
    }
    return result == kSoundOK ? static_cast<ssize_t>(got) : -1;
}

off_t MpegSeek(void* user, off_t offset, int whence)
{
    SoundByteSource* source = static_cast<SoundByteSource*>(user);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->Tell() : source->Size();
    int64_t position = base + offset;
    if (position < 0 || position > source->Size() || source->Seek(static_cast<uint32_t>(position)) != kSoundOK)
        return -1;
    return static_cast<off_t>(position);
}

class MpegDecoder : public SoundDecoder
{
public:
    explicit MpegDecoder(std::unique_ptr<SoundByteSource> source) : m_Source(std::move(source)) {}
    ~MpegDecoder() override
    {
        if (m_Handle != nullptr)
        {
            mpg123_close(m_Handle);
            mpg123_delete(m_Handle);
        }
    }

    bool Open()
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { mpg123_init(); });
        int error = 0;
        m_Handle = mpg123_new(nullptr, &error);
        if (m_Handle == nullptr)
            return false;
        mpg123_param(m_Handle, MPG123_FLAGS, MPG123_NO_RESYNC | MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
        mpg123_param(m_Handle, MPG123_RESYNC_LIMIT, 0, 0.0);
        mpg123_format_none(m_Handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(m_Handle, MpegRead, MpegSeek, nullptr) != MPG123_OK ||
            mpg123_open_handle(m_Handle, m_Source.get()) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(m_Handle, &rate, &channels, &encoding) != MPG123_OK || channels <= 0 || rate <= 0 ||
            encoding != MPG123_ENC_FLOAT_32)
            return false;
        if (mpg123_scan(m_Handle) != MPG123_OK)
            return false;
        off_t length = mpg123_length(m_Handle);
        if (length <= 0)
            return false;
        m_Format.type = kSoundTypeMpeg;
        m_Format.format = kSoundFormatPcm16;
        m_Format.bits = 16;
        m_Format.channels = channels;
        m_Format.frequency = static_cast<int>(rate);
        m_Format.lengthFrames = static_cast<uint64_t>(length);
        m_Format.lengthKnown = true;
        m_Format.lengthBackedByData = true;
        return mpg123_seek(m_Handle, 0, SEEK_SET) == 0;
    }

    int64_t ReadFrames(float* destination, uint32_t frameCount) override
    {
        size_t frameBytes = sizeof(float) * m_Format.channels;
        size_t done = 0;
        unsigned char* out = reinterpret_cast<unsigned char*>(destination);
        while (done < frameCount * frameBytes)
        {
            size_t got = 0;
            int status = mpg123_read(m_Handle, out + done, frameCount * frameBytes - done, &got);
            done += got;
            if (status == MPG123_DONE)
                break;
            if (status == MPG123_NEW_FORMAT)
            {
                long rate;
                int channels, encoding;
                mpg123_getformat(m_Handle, &rate, &channels, &encoding);
                // A stream that changes its layout midway is cut there.
                if (channels != m_Format.channels || rate != m_Format.frequency)
                    break;
                continue;
            }
            if (status != MPG123_OK)
            {
                if (done != 0)
                    break;
                return errno == EAGAIN ? int64_t(kReadNotReady) : int64_t(kReadError);
            }
        }
        return static_cast<int64_t>(done / frameBytes);
    }

    bool Seek(uint64_t frame) override { return mpg123_seek(m_Handle, static_cast<off_t>(frame), SEEK_SET) >= 0; }

    // Gives the bytes back once the handle is gone, so another reader may try them.
    std::unique_ptr<SoundByteSource> ReleaseSource()
    {
        if (m_Handle != nullptr)
        {
            mpg123_close(m_Handle);
            mpg123_delete(m_Handle);
            m_Handle = nullptr;
        }
        return std::move(m_Source);
    }

private:
    std::unique_ptr<SoundByteSource> m_Source;
    mpg123_handle* m_Handle = nullptr;
};
} // namespace

std::unique_ptr<SoundDecoder> OpenMpegDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result)
{
    if (source->Seek(0) != kSoundOK)
    {
        *result = kSoundErrFileBad;
        return nullptr;
    }
    // The handle reads through the source; on failure the source is handed back for the next reader.
    std::unique_ptr<MpegDecoder> decoder = std::make_unique<MpegDecoder>(std::move(source));
    if (!decoder->Open())
    {
        source = decoder->ReleaseSource();
        *result = kSoundErrFormat;
        return nullptr;
    }
    *result = kSoundOK;
    return decoder;
}
