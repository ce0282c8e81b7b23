// Ogg Vorbis through libvorbisfile, reading the sound's byte source through its callbacks.

#include "External/SoundSystem/CodecDecoders.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>

namespace
{
// Behaves like fread for libvorbisfile: it returns the number of whole items read, so the bytes
// are divided by the item size.
size_t VorbisRead(void* destination, size_t size, size_t count, void* user)
{
    SoundByteSource* source = static_cast<SoundByteSource*>(user);
    uint64_t want = static_cast<uint64_t>(size) * count;
    // Keeps the request within the 32-bit size that Read takes; a short read is allowed.
    if (want > 0x7FFFFFFF)
        want = 0x7FFFFFFF;
    uint32_t got = 0;
    if (source->Read(destination, static_cast<uint32_t>(want), &got) != kSoundOK)
    {
        // libvorbisfile takes a zero return with errno set as a read error, not as the end of the
        // file. ReadFrames looks for this value to report "not ready".
        errno = EAGAIN;
        return 0;
    }
    return size == 0 ? 0 : got / size;
}

int VorbisSeek(void* user, ogg_int64_t offset, int whence)
{
    SoundByteSource* source = static_cast<SoundByteSource*>(user);
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end: offset -100 in a source of
    // 1000 bytes gives 900. Position 1000 itself is allowed, because libvorbisfile seeks to the
    // end to find the length.
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->Tell() : source->Size();
    int64_t position = base + offset;
    if (position < 0 || position > source->Size())
        return -1;
    return source->Seek(static_cast<uint32_t>(position)) == kSoundOK ? 0 : -1;
}

long VorbisTell(void* user) { return static_cast<SoundByteSource*>(user)->Tell(); }

class VorbisDecoder : public SoundDecoder
{
public:
    VorbisDecoder(std::unique_ptr<SoundByteSource> source) : m_Source(std::move(source)) {}
    ~VorbisDecoder() override
    {
        // Runs before the members are destroyed, so the source still exists while libvorbisfile
        // cleans up.
        if (m_Open)
            ov_clear(&m_File);
    }

    bool Open()
    {
        // No close callback, because m_Source owns the source and frees it.
        ov_callbacks callbacks = {VorbisRead, VorbisSeek, nullptr, VorbisTell};
        if (ov_open_callbacks(m_Source.get(), &m_File, nullptr, 0, callbacks) != 0)
            return false;
        // Set before the checks below, so that a file they refuse is still cleared by the
        // destructor.
        m_Open = true;
        vorbis_info* info = ov_info(&m_File, -1);
        if (info == nullptr || info->channels <= 0 || info->channels > 16 || info->rate <= 0 || info->rate > 384000)
            return false;
        m_Format.type = kSoundTypeOggVorbis;
        m_Format.format = kSoundFormatPcm16;
        m_Format.bits = 16;
        m_Format.channels = info->channels;
        m_Format.speakers = VorbisSpeakerLayout(info->channels);
        m_Format.frequency = static_cast<int>(info->rate);
        ogg_int64_t total = ov_pcm_total(&m_File, -1);
        // A negative total means the length cannot be told, and it then stays marked as unknown.
        if (total >= 0)
        {
            m_Format.lengthFrames = static_cast<uint64_t>(total);
            m_Format.lengthKnown = true;
        }
        return true;
    }

    int64_t ReadFrames(float* destination, uint32_t frameCount) override
    {
        uint32_t written = 0;
        int channels = m_Format.channels;
        while (written < frameCount)
        {
            float** pcm = nullptr;
            int section = 0;
            // May return fewer frames than asked for, hence the loop.
            long frames = ov_read_float(&m_File, &pcm, static_cast<int>(frameCount - written), &section);
            // A gap in the data is not fatal; decoding goes on after it.
            if (frames == OV_HOLE)
                continue;
            // Frames already decoded are delivered before an error is reported.
            if (frames < 0)
                return written != 0 ? written : (errno == EAGAIN ? int64_t(kReadNotReady) : int64_t(kReadError));
            if (frames == 0)
                break;
            vorbis_info* info = ov_info(&m_File, section);
            // A chained stream whose later link changes the layout is cut there.
            if (info == nullptr || info->channels != channels)
                break;
            // Interleaves the separate channel arrays: in stereo with 10 frames written, frame 3
            // of channel 1 lands at (10 + 3) * 2 + 1 = 27.
            for (long f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    destination[(written + f) * channels + c] = pcm[c][f];
            written += static_cast<uint32_t>(frames);
        }
        return written;
    }

    bool Seek(uint64_t frame) override { return ov_pcm_seek(&m_File, static_cast<ogg_int64_t>(frame)) == 0; }

private:
    std::unique_ptr<SoundByteSource> m_Source;
    OggVorbis_File m_File;
    bool m_Open = false;
};
} // namespace

std::unique_ptr<SoundDecoder> OpenVorbisDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result)
{
    uint8_t magic[4] = {};
    uint32_t got = 0;
    // Until this test passes the source stays with the caller. The last seek rewinds it for
    // libvorbisfile.
    if (source->Seek(0) != kSoundOK || source->Read(magic, 4, &got) != kSoundOK || got != 4 ||
        std::memcmp(magic, "OggS", 4) != 0 || source->Seek(0) != kSoundOK)
    {
        *result = kSoundErrFormat;
        return nullptr;
    }
    std::unique_ptr<VorbisDecoder> decoder = std::make_unique<VorbisDecoder>(std::move(source));
    if (!decoder->Open())
    {
        *result = kSoundErrFileBad;
        return nullptr; // the source went with the decoder: no other reader tries bytes that start "OggS"
    }
    *result = kSoundOK;
    return decoder;
}
