#include "Runtime/Graphics/Movie/MoviePlayback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "External/SoundSystem/SoundSystem.h"
#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Graphics/BaseVideoTexture.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ARGB32 texels are composed as little-endian words");

namespace
{
MovieRealtimeClock gMovieRealtimeClock = nullptr;

// Without sound the movie clock moves on at most this much per reading.
const double kMaxClockStep = 0.1;
// Theora streams that state no target bitrate are estimated at this many bits per second.
const int kDefaultVideoBitrate = 500000;
// The largest encoded frame (in pixels) the decoder is set up for: 4096 x 4096.
const uint64_t kMaxDecodedFrameArea = 4096ull * 4096ull;

// Where each channel of Vorbis sound of 3 to 8 channels goes in the sound system's usual (WAV)
// order for its count: Vorbis puts the centre second (L C R ...) and the LFE last, WAV puts the
// centre third and the LFE fourth.
const int kVorbisChannelPlace[9][8] = {
    {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 4, 5, 3}, {0, 2, 1, 5, 6, 4, 3},
    {0, 2, 1, 6, 7, 4, 5, 3},
};

// Integer Y'CbCr to RGB tables (BT.601, video range), built once per process.
struct YCbCrTables
{
    int y[256];
    int rFromV[256];
    int gFromV[256];
    int gFromU[256];
    int bFromU[256];
    // Clamps -384..639 to 0..255; index with value + 384.
    uint8_t clamp[1024];

    YCbCrTables()
    {
        for (int s = 0; s < 256; ++s)
        {
            y[s] = (298 * s - 4768) >> 8;
            rFromV[s] = (409 * s - 52224) >> 8;
            gFromV[s] = (208 * s - 26496) >> 8;
            gFromU[s] = (100 * s - 12672) >> 8;
            bFromU[s] = (516 * s - 65920) >> 8;
        }
        for (int i = 0; i < 1024; ++i)
            clamp[i] = static_cast<uint8_t>(std::min(std::max(i - 384, 0), 255));
    }
};

const YCbCrTables& GetYCbCrTables()
{
    static const YCbCrTables tables;
    return tables;
}

// The chroma terms of one U, V pair, offset into the clamp table.
struct ChromaTerms
{
    int r, g, b;
};

inline ChromaTerms ChromaOf(const YCbCrTables& t, int u, int v)
{
    return {t.rFromV[v] + 384, -t.gFromU[u] - t.gFromV[v] + 384, t.bFromU[u] + 384};
}

inline uint32_t ToARGB32(const YCbCrTables& t, int y, const ChromaTerms& chroma)
{
    const int luma = t.y[y];
    const uint32_t r = t.clamp[luma + chroma.r];
    const uint32_t g = t.clamp[luma + chroma.g];
    const uint32_t b = t.clamp[luma + chroma.b];
    // Bytes A, R, G, B in memory. Alpha is always the 255 the frame buffer starts with.
    return 0xFFu | (r << 8) | (g << 16) | (b << 24);
}

// "DURATION=<seconds>" among the comments; returns whether one was found.
bool ParseDurationComment(char** comments, const int* lengths, int count, float& duration)
{
    static const char kKey[] = "DURATION=";
    const size_t keyLength = sizeof(kKey) - 1;
    for (int i = 0; i < count; ++i)
    {
        if (comments[i] == nullptr || lengths[i] < static_cast<int>(keyLength) ||
            std::strncmp(comments[i], kKey, keyLength) != 0)
            continue;
        // Comments are not terminated within their length: copy before parsing.
        char text[64];
        const size_t valueLength = std::min(static_cast<size_t>(lengths[i]) - keyLength, sizeof(text) - 1);
        std::memcpy(text, comments[i] + keyLength, valueLength);
        text[valueLength] = '\0';
        float value = 0.0f;
        if (std::sscanf(text, "%f", &value) == 1)
        {
            duration = value;
            return true;
        }
    }
    return false;
}
} // namespace

void SetMovieRealtimeClock(MovieRealtimeClock clock)
{
    gMovieRealtimeClock = clock;
}

double GetMovieRealtime()
{
    return gMovieRealtimeClock != nullptr ? gMovieRealtimeClock() : GetRealtimeSeconds();
}

int16_t ConvertMovieSampleToPCM16(float sample)
{
    const double scaled = std::floor(static_cast<double>(sample) * 32767.0 + 0.5);
    if (!(scaled > -32768.0))
        return -32768;
    if (scaled > 32767.0)
        return 32767;
    return static_cast<int16_t>(scaled);
}

void ConvertYCbCrToARGB32(const th_ycbcr_buffer planes, int pictureX, int pictureY, int width, int height,
                          uint32_t* destination, int stride)
{
    const YCbCrTables& tables = GetYCbCrTables();
    // 4:2:0, 4:2:2 and 4:4:4 differ only in how far the chroma planes are subsampled.
    const int chromaShiftX = planes[1].width < planes[0].width ? 1 : 0;
    const int chromaShiftY = planes[1].height < planes[0].height ? 1 : 0;
    for (int r = 0; r < height; ++r)
    {
        const uint8_t* yRow = planes[0].data + static_cast<ptrdiff_t>(pictureY + r) * planes[0].stride + pictureX;
        const ptrdiff_t chromaRow = static_cast<ptrdiff_t>((pictureY + r) >> chromaShiftY);
        const uint8_t* uRow = planes[1].data + chromaRow * planes[1].stride;
        const uint8_t* vRow = planes[2].data + chromaRow * planes[2].stride;
        // Rows go in bottom-up.
        uint32_t* out = destination + static_cast<ptrdiff_t>(height - 1 - r) * stride;
        int x = 0;
        if (chromaShiftX == 1)
        {
            // Two texels share a chroma sample: an odd picture offset first takes the right half
            // of a pair on its own, then whole pairs, then a left half at an odd right edge.
            if ((pictureX & 1) != 0 && width > 0)
            {
                const int chromaX = pictureX >> 1;
                out[0] = ToARGB32(tables, yRow[0], ChromaOf(tables, uRow[chromaX], vRow[chromaX]));
                x = 1;
            }
            for (; x + 1 < width; x += 2)
            {
                const int chromaX = (pictureX + x) >> 1;
                const ChromaTerms chroma = ChromaOf(tables, uRow[chromaX], vRow[chromaX]);
                out[x] = ToARGB32(tables, yRow[x], chroma);
                out[x + 1] = ToARGB32(tables, yRow[x + 1], chroma);
            }
        }
        for (; x < width; ++x)
        {
            const int chromaX = (pictureX + x) >> chromaShiftX;
            out[x] = ToARGB32(tables, yRow[x], ChromaOf(tables, uRow[chromaX], vRow[chromaX]));
        }
    }
}

MoviePlayback::MoviePlayback(BaseVideoTexture* videoTexture)
    : m_VideoTexture(videoTexture), m_AudioBuffer(new int16_t[kAudioBufferSize / 2])
{
    ogg_sync_init(&m_SyncState);
    std::memset(&m_Page, 0, sizeof(m_Page));
    std::memset(&m_VideoStream, 0, sizeof(m_VideoStream));
    std::memset(&m_AudioStream, 0, sizeof(m_AudioStream));
}

MoviePlayback::~MoviePlayback()
{
    ClearStreams();
    if (m_AudioClip != nullptr && m_AudioClip->GetMoviePlayback() == this)
        m_AudioClip->SetMoviePlayback(nullptr);
    ogg_sync_clear(&m_SyncState);
    if (m_Download != nullptr)
        m_Download->Release();
}

void MoviePlayback::ClearStreams()
{
    if (m_VideoStreamCount > 0)
        ogg_stream_clear(&m_VideoStream);
    m_VideoStreamCount = 0;
    if (m_TheoraDecoder != nullptr)
        th_decode_free(m_TheoraDecoder);
    m_TheoraDecoder = nullptr;
    if (m_TheoraSetup != nullptr)
        th_setup_free(m_TheoraSetup);
    m_TheoraSetup = nullptr;

    if (m_AudioStreamCount > 0)
        ogg_stream_clear(&m_AudioStream);
    m_AudioStreamCount = 0;
    if (m_VorbisDecoderInitialised)
    {
        vorbis_block_clear(&m_VorbisBlock);
        vorbis_dsp_clear(&m_VorbisDSP);
    }
    m_VorbisDecoderInitialised = false;

    if (m_InfosInitialised)
    {
        th_comment_clear(&m_TheoraComment);
        th_info_clear(&m_TheoraInfo);
        vorbis_comment_clear(&m_VorbisComment);
        vorbis_info_clear(&m_VorbisInfo);
    }
    m_InfosInitialised = false;
    m_Loaded = false;
}

bool MoviePlayback::FailLoad()
{
    ClearStreams();
    return false;
}

int MoviePlayback::ReadChunk()
{
    if (m_Data == nullptr || m_ReadPosition >= m_Size)
        return 0;
    const size_t count = std::min(m_Size - m_ReadPosition, static_cast<size_t>(kReadChunkSize));
    char* buffer = ogg_sync_buffer(&m_SyncState, static_cast<long>(count));
    if (buffer == nullptr)
        return 0;
    std::memcpy(buffer, m_Data + m_ReadPosition, count);
    ogg_sync_wrote(&m_SyncState, static_cast<long>(count));
    m_ReadPosition += count;
    return static_cast<int>(count);
}

void MoviePlayback::QueuePage(ogg_page& page)
{
    if (m_VideoStreamCount > 0)
        ogg_stream_pagein(&m_VideoStream, &page);
    if (m_AudioStreamCount > 0)
        ogg_stream_pagein(&m_AudioStream, &page);
}

bool MoviePlayback::LoadMovieData(const uint8_t* data, size_t size)
{
    if (data == nullptr)
    {
        ErrorString("LoadMoveData got NULL!");
        ClearStreams();
        return false;
    }
    ClearStreams();
    ogg_sync_reset(&m_SyncState);
    th_info_init(&m_TheoraInfo);
    th_comment_init(&m_TheoraComment);
    vorbis_info_init(&m_VorbisInfo);
    vorbis_comment_init(&m_VorbisComment);
    m_InfosInitialised = true;
    m_Data = data;
    m_Size = size;
    m_ReadPosition = 0;
    m_Duration = -1.0f;

    // The beginning-of-stream pages come first: each names one logical stream.
    ogg_packet packet;
    bool scanning = true;
    while (scanning)
    {
        if (ReadChunk() == 0)
            return FailLoad();
        while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
        {
            if (!ogg_page_bos(&m_Page))
            {
                QueuePage(m_Page);
                scanning = false;
                break;
            }
            ogg_stream_state test;
            if (ogg_stream_init(&test, ogg_page_serialno(&m_Page)) != 0)
                return FailLoad();
            if (ogg_stream_pagein(&test, &m_Page) != 0 || ogg_stream_packetout(&test, &packet) != 1)
            {
                ogg_stream_clear(&test);
                return FailLoad();
            }
            if (m_VideoStreamCount == 0 &&
                th_decode_headerin(&m_TheoraInfo, &m_TheoraComment, &m_TheoraSetup, &packet) > 0)
            {
                std::memcpy(&m_VideoStream, &test, sizeof(test));
                m_VideoStreamCount = 1;
            }
            else if (m_AudioStreamCount == 0 &&
                     vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &packet) == 0)
            {
                std::memcpy(&m_AudioStream, &test, sizeof(test));
                m_AudioStreamCount = 1;
            }
            else
            {
                ogg_stream_clear(&test);
            }
        }
    }

    // The other header packets may span several pages.
    while ((m_VideoStreamCount > 0 && m_VideoStreamCount < 3) || (m_AudioStreamCount > 0 && m_AudioStreamCount < 3))
    {
        while (m_VideoStreamCount > 0 && m_VideoStreamCount < 3)
        {
            const int result = ogg_stream_packetout(&m_VideoStream, &packet);
            if (result == 0)
                break;
            if (result < 0 || th_decode_headerin(&m_TheoraInfo, &m_TheoraComment, &m_TheoraSetup, &packet) <= 0)
            {
                PrintToConsole("Error parsing Theora stream headers; corrupt stream?\n");
                return FailLoad();
            }
            ++m_VideoStreamCount;
        }
        while (m_AudioStreamCount > 0 && m_AudioStreamCount < 3)
        {
            const int result = ogg_stream_packetout(&m_AudioStream, &packet);
            if (result == 0)
                break;
            if (result < 0 || vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &packet) != 0)
            {
                PrintToConsole("Error parsing Vorbis stream headers; corrupt stream?\n");
                return FailLoad();
            }
            ++m_AudioStreamCount;
        }
        const bool complete = !((m_VideoStreamCount > 0 && m_VideoStreamCount < 3) ||
                                (m_AudioStreamCount > 0 && m_AudioStreamCount < 3));
        if (complete)
            break;
        if (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
        {
            QueuePage(m_Page);
        }
        else if (ReadChunk() == 0)
        {
            std::fprintf(stderr, "End of file while searching for codec headers.\n");
            return FailLoad();
        }
    }
    if (m_VideoStreamCount == 0 && m_AudioStreamCount == 0)
        return FailLoad();

    if (!InitialiseDecoding())
        return FailLoad();

    m_FrameTime = 0.0;
    m_FrameEndTime = 0.0;
    m_LastMovieTime = 0.0;
    m_Loaded = true;
    m_LastAudioTime = 0.0;
    m_Presenting = false;
    m_FrameReady = false;
    m_AudioReady = false;
    m_AudioFill = 0;
    m_AudioGranulePosition = -1;
    m_EndOfData = false;
    // The sound of this pass starts after everything handed to the clip before it.
    m_PassStartFrame = m_SoundFramesQueued;
    m_PassFramesQueued = 0;
    m_AudioStreamEnded = false;
    m_SoundEnded = false;

    // A channel already playing the clip keeps its sound; otherwise the clip's sound is made now
    // that the sound's format is known.
    if (m_AudioClip != nullptr && m_AudioChannel == nullptr)
    {
        m_AudioClip->SetMoviePlayback(this);
        return m_AudioClip->ReadyToPlay();
    }
    return true;
}

bool MoviePlayback::InitialiseDecoding()
{
    if (m_VideoStreamCount > 0)
    {
        // The decoder allocates its reference frames up front: an outside header must not be able
        // to ask for gigabytes. No device shows frames this large anyway.
        const uint64_t frameArea = static_cast<uint64_t>(m_TheoraInfo.frame_width) * m_TheoraInfo.frame_height;
        if (frameArea > kMaxDecodedFrameArea)
        {
            ErrorString(FormatString("Movie frames of %ux%u are too large to decode",
                                     static_cast<unsigned>(m_TheoraInfo.frame_width),
                                     static_cast<unsigned>(m_TheoraInfo.frame_height)));
            return false;
        }
        m_TheoraDecoder = th_decode_alloc(&m_TheoraInfo, m_TheoraSetup);
        if (m_TheoraDecoder == nullptr)
        {
            PrintToConsole("Error parsing Theora stream headers; corrupt stream?\n");
            return false;
        }
        th_setup_free(m_TheoraSetup);
        m_TheoraSetup = nullptr;
        ParseDurationComment(m_TheoraComment.user_comments, m_TheoraComment.comment_lengths,
                             m_TheoraComment.comments, m_Duration);
    }
    else
    {
        th_comment_clear(&m_TheoraComment);
        th_info_clear(&m_TheoraInfo);
        th_info_init(&m_TheoraInfo);
        th_comment_init(&m_TheoraComment);
    }
    if (m_AudioStreamCount > 0)
    {
        if (vorbis_synthesis_init(&m_VorbisDSP, &m_VorbisInfo) != 0)
        {
            PrintToConsole("Error parsing Vorbis stream headers; corrupt stream?\n");
            return false;
        }
        vorbis_block_init(&m_VorbisDSP, &m_VorbisBlock);
        m_VorbisDecoderInitialised = true;
        // The sound's statement wins over the video's.
        ParseDurationComment(m_VorbisComment.user_comments, m_VorbisComment.comment_lengths, m_VorbisComment.comments,
                             m_Duration);
    }
    else
    {
        vorbis_comment_clear(&m_VorbisComment);
        vorbis_info_clear(&m_VorbisInfo);
        vorbis_info_init(&m_VorbisInfo);
        vorbis_comment_init(&m_VorbisComment);
    }
    return true;
}

void MoviePlayback::SetStreamSource(WWW* download)
{
    if (download == m_Download)
        return;
    if (download != nullptr)
        download->Retain();
    if (m_Download != nullptr)
        m_Download->Release();
    m_Download = download;
}

bool MoviePlayback::LoadMovieStream(WWW* download)
{
    SetStreamSource(download);
    if (m_Download == nullptr)
        return false;
    // A finished download is parsed whatever its size: a movie shorter than the header window
    // would otherwise never start.
    const bool finished = m_Download->IsDone();
    m_Download->LockPartialData();
    bool loaded = false;
    const size_t size = m_Download->GetPartialSize();
    if (size >= kStreamHeaderBytes || (finished && size > 0))
        loaded = LoadMovieData(m_Download->GetPartialData(), size);
    m_Download->UnlockPartialData();
    return loaded;
}

int MoviePlayback::GetMovieWidth() const
{
    return m_VideoStreamCount > 0 ? static_cast<int>(m_TheoraInfo.pic_width) : 0;
}

int MoviePlayback::GetMovieHeight() const
{
    return m_VideoStreamCount > 0 ? static_cast<int>(m_TheoraInfo.pic_height) : 0;
}

int MoviePlayback::GetAudioChannelCount() const
{
    return m_AudioStreamCount > 0 ? m_VorbisInfo.channels : 0;
}

int MoviePlayback::GetAudioFrequency() const
{
    return m_AudioStreamCount > 0 ? static_cast<int>(m_VorbisInfo.rate) : 0;
}

int MoviePlayback::GetBitrate() const
{
    int64_t bitrate = 0;
    if (m_VideoStreamCount > 0)
        bitrate += m_TheoraInfo.target_bitrate != 0 ? m_TheoraInfo.target_bitrate : kDefaultVideoBitrate;
    if (m_AudioStreamCount > 0)
    {
        if (m_VorbisInfo.bitrate_nominal > 0)
            bitrate += m_VorbisInfo.bitrate_nominal;
        else if (m_VorbisInfo.bitrate_upper > 0)
            bitrate += m_VorbisInfo.bitrate_upper;
    }
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(bitrate, 0), INT32_MAX));
}

void MoviePlayback::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_AudioChannel != nullptr)
        m_AudioChannel->setMode(loop ? kSoundLoopNormal : kSoundLoopOff);
}

void MoviePlayback::SetAudioChannel(SoundLayer::Channel* channel)
{
    m_AudioChannel = channel;
    SetLoop(m_Loop);
    // The new channel starts with what waits in the clip's queue: the sound clock counts from it.
    m_HeardFrames = 0;
    m_LastChannelPosition = 0;
    if (m_AudioChannel != nullptr)
        m_AudioChannel->getPosition(&m_LastChannelPosition, kSoundTimeUnitPcm);
    const int channels = GetAudioChannelCount();
    m_SoundFramesQueued = m_AudioClip != nullptr && channels > 0
                              ? static_cast<int64_t>(m_AudioClip->GetQueuedPCMSize() / (2u * channels))
                              : 0;
    m_PassStartFrame = m_SoundFramesQueued - m_PassFramesQueued;
}

void MoviePlayback::ResetSoundClock()
{
    m_SoundFramesQueued = 0;
    m_PassFramesQueued = 0;
    m_PassStartFrame = 0;
    m_HeardFrames = 0;
    m_LastChannelPosition = 0;
}

void MoviePlayback::UpdateHeardFrames()
{
    unsigned int position = 0;
    if (m_AudioChannel == nullptr || m_AudioChannel->getPosition(&position, kSoundTimeUnitPcm) != kSoundOK)
        return;
    if (position >= m_LastChannelPosition)
    {
        m_HeardFrames += position - m_LastChannelPosition;
    }
    else
    {
        // A sound of stated length counts its position round it; any other went back to the start.
        SoundLayer::Sound* sound = nullptr;
        unsigned int length = 0xFFFFFFFFu;
        if (m_AudioChannel->getCurrentSound(&sound) == kSoundOK && sound != nullptr)
            sound->getLength(&length, kSoundTimeUnitPcm);
        m_HeardFrames += length != 0xFFFFFFFFu ? static_cast<int64_t>(length - m_LastChannelPosition) + position
                                               : static_cast<int64_t>(position);
    }
    m_LastChannelPosition = position;
}

bool MoviePlayback::SoundDrivesClock(bool audioPlaying)
{
    if (m_AudioStreamCount == 0 || !audioPlaying || GetAudioFrequency() <= 0 || m_AudioClip == nullptr)
        return false;
    // This pass's sound ran out: all of it handed over and the sound system waiting for more. The
    // pictures go on in real time. The last bytes, less than one read, go with silence after them;
    // in a looping movie they wait for the next pass's sound instead, which follows them directly.
    if (m_SoundEnded && m_AudioClip->IsPCMQueueStarved())
    {
        if (!m_Loop)
            m_AudioClip->SetPCMQueueEnding();
        return false;
    }
    return true;
}

void MoviePlayback::Play()
{
    // The clock without sound goes on from where it stood: time before the first Play and
    // while paused is not played through (its frames would all be late and dropped).
    if (!m_Playing)
        m_StartTime = GetMovieRealtime() - m_LastMovieTime;
    m_Playing = true;
    if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
        m_AudioChannel->setPaused(false);
}

void MoviePlayback::Pause()
{
    m_Playing = false;
    if (m_AudioChannel != nullptr)
        m_AudioChannel->setPaused(true);
}

void MoviePlayback::SilenceChannel()
{
    if (m_AudioClip != nullptr)
        m_AudioClip->ClearStreamBuffer();
    if (m_AudioChannel != nullptr)
    {
        m_AudioChannel->setPaused(true);
        m_AudioChannel->setPosition(0, kSoundTimeUnitMs);
    }
    ResetSoundClock();
}

void MoviePlayback::Stop()
{
    m_Playing = false;
    if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
        SilenceChannel();
    Rewind();
}

void MoviePlayback::Rewind()
{
    ClearStreams();
    ogg_sync_reset(&m_SyncState);
    if (m_Download != nullptr)
    {
        m_Download->LockPartialData();
        LoadMovieData(m_Download->GetPartialData(), m_Download->GetPartialSize());
        m_Download->UnlockPartialData();
    }
    else if (m_Data != nullptr)
    {
        LoadMovieData(m_Data, m_Size);
    }
    // The clock the movie reads: an origin on any other clock would put the new start far off.
    m_StartTime = GetMovieRealtime();
}

bool MoviePlayback::RewindForLoop()
{
    // Sound decoded but still in the buffer belongs to this pass: it goes first, or it is lost.
    if (m_AudioFill > 0 && IsAudioPlaying() && !QueueAudioBuffer())
        return false;
    // Without sound the next pass starts once the last frame's time is up.
    const double remaining = std::max(m_FrameEndTime - m_LastMovieTime, 0.0);
    Rewind();
    m_LastMovieTime = -remaining;
    m_StartTime += remaining;
    return true;
}

double MoviePlayback::GetMovieTime(bool audioPlaying)
{
    const double now = GetMovieRealtime();
    double result;
    UpdateHeardFrames();
    if (SoundDrivesClock(audioPlaying))
    {
        // What the channel has played of this pass's sound.
        result = static_cast<double>(m_HeardFrames - m_PassStartFrame) / static_cast<double>(GetAudioFrequency());
        m_ClockFromSound = true;
    }
    else
    {
        if (m_ClockFromSound)
        {
            // The sound stopped driving: real time goes on from where it left the movie.
            m_StartTime = now - m_LastMovieTime;
            m_ClockFromSound = false;
        }
        const double t = now - m_StartTime;
        if (t > m_LastMovieTime + kMaxClockStep || t < m_LastMovieTime)
        {
            // A stall (or a clock that went back) moves the origin instead of the movie.
            m_StartTime += t - m_LastMovieTime - kMaxClockStep;
            result = m_LastMovieTime + kMaxClockStep;
        }
        else
        {
            result = t;
        }
    }
    m_LastMovieTime = result;
    return result;
}

bool MoviePlayback::IsAudioPlaying()
{
    if (m_AudioClip == nullptr || m_AudioChannel == nullptr)
        return false;
    bool playing = false;
    return m_AudioChannel->isPlaying(&playing) == kSoundOK && playing;
}

bool MoviePlayback::QueueAudioBuffer()
{
    const int channels = GetAudioChannelCount();
    if (m_AudioClip == nullptr || channels <= 0 ||
        !m_AudioClip->QueuePCMData(reinterpret_cast<const uint8_t*>(m_AudioBuffer.get()), static_cast<size_t>(m_AudioFill)))
        return false;
    // The buffer only ever holds whole sample frames.
    const int64_t frames = m_AudioFill / (2 * channels);
    m_SoundFramesQueued += frames;
    m_PassFramesQueued += frames;
    m_AudioFill = 0;
    m_AudioReady = false;
    return true;
}

bool MoviePlayback::DecodeAudio(bool audioPlaying)
{
    bool progressed = false;
    const int channels = m_VorbisInfo.channels;
    while (m_AudioStreamCount > 0 && audioPlaying && !m_AudioReady)
    {
        float** pcm = nullptr;
        const int pending = vorbis_synthesis_pcmout(&m_VorbisDSP, &pcm);
        if (pending > 0)
        {
            const int room = (kAudioBufferSize - m_AudioFill) / 2 / channels;
            const int taken = std::min(pending, room);
            int16_t* out = m_AudioBuffer.get() + m_AudioFill / 2;
            const int* place = channels >= 3 && channels <= 8 ? kVorbisChannelPlace[channels] : nullptr;
            for (int i = 0; i < taken; ++i, out += channels)
                for (int c = 0; c < channels; ++c)
                    out[place != nullptr ? place[c] : c] = ConvertMovieSampleToPCM16(pcm[c][i]);
            vorbis_synthesis_read(&m_VorbisDSP, taken);
            m_AudioFill += 2 * taken * channels;

            // Full once another whole sample frame would not fit: with 3 or 5 channels the
            // buffer never fills to the last byte.
            if (kAudioBufferSize - m_AudioFill < 2 * channels)
                m_AudioReady = true;
            if (m_VorbisDSP.granulepos >= 0)
                m_AudioGranulePosition = m_VorbisDSP.granulepos - pending + taken;
            else
                m_AudioGranulePosition += taken;
            m_LastAudioTime = GetMovieRealtime();
            // More sound came (a download grew): the sound has not ended after all.
            m_SoundEnded = false;
            progressed = true;
            continue;
        }
        ogg_packet packet;
        if (ogg_stream_packetout(&m_AudioStream, &packet) <= 0)
            break;
        if (packet.e_o_s != 0)
            m_AudioStreamEnded = true;
        progressed = true;
        if (vorbis_synthesis(&m_VorbisBlock, &packet) == 0)
            vorbis_synthesis_blockin(&m_VorbisDSP, &m_VorbisBlock);
    }
    return progressed;
}

void MoviePlayback::ConvertFrameIntoVideoTexture()
{
    if (m_VideoTexture == nullptr || m_VideoTexture->GetFrameBuffer() == nullptr || m_TheoraDecoder == nullptr)
        return;
    const int width = GetMovieWidth();
    const int height = GetMovieHeight();
    // A texture sized for other frames keeps what it has.
    if (m_VideoTexture->GetVideoWidth() != width || m_VideoTexture->GetVideoHeight() != height ||
        m_VideoTexture->GetStride() < width || m_VideoTexture->GetRows() < height)
        return;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(m_TheoraDecoder, planes) != 0)
        return;
    const int pictureX = static_cast<int>(m_TheoraInfo.pic_x);
    const int pictureY = static_cast<int>(m_TheoraInfo.pic_y);
    // The decoder checks the picture lies inside the frame; a picture that does not is skipped
    // rather than read past the planes.
    if (pictureX + width > planes[0].width || pictureY + height > planes[0].height)
        return;
    ConvertYCbCrToARGB32(planes, pictureX, pictureY, width, height, m_VideoTexture->GetFrameBuffer(),
                         m_VideoTexture->GetStride());
}

bool MoviePlayback::DecodeStep(bool mayWriteFrame)
{
    if (m_Data == nullptr && !m_Loaded)
        return false;
    const bool audioPlaying = IsAudioPlaying();
    // A step that may not write a frame counts as having written one.
    bool frameWritten = !mayWriteFrame;
    for (;;)
    {
        bool progressed = DecodeAudio(audioPlaying);

        while (m_VideoStreamCount > 0 && !m_FrameReady)
        {
            ogg_packet packet;
            if (ogg_stream_packetout(&m_VideoStream, &packet) <= 0)
                break;
            progressed = true;
            ogg_int64_t granule = -1;
            const int result = th_decode_packetin(m_TheoraDecoder, &packet, &granule);
            if (granule >= 0)
            {
                // The granule names the frame's end; it is shown from one frame period before.
                m_FrameEndTime = th_granule_time(m_TheoraDecoder, granule);
                const double period = m_TheoraInfo.fps_numerator != 0
                                          ? static_cast<double>(m_TheoraInfo.fps_denominator) / m_TheoraInfo.fps_numerator
                                          : 0.0;
                m_FrameTime = std::max(m_FrameEndTime - period, 0.0);
            }
            // A frame is late, and dropped, only once its time is over.
            if (result >= 0 && GetMovieTime(audioPlaying) <= m_FrameEndTime)
                m_FrameReady = true;
        }

        const bool audioFullAndPlaying = m_AudioReady && audioPlaying;
        if (!m_FrameReady && !audioFullAndPlaying && m_ReadPosition >= m_Size)
        {
            // Pages the header search read past are still in the page reader: a short movie is
            // read whole before its first frame, and must not end there.
            bool queued = false;
            while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
            {
                QueuePage(m_Page);
                queued = true;
            }
            if (!queued)
            {
                m_EndOfData = true;
                return frameWritten && mayWriteFrame;
            }
            progressed = true;
        }
        if ((m_VideoStreamCount > 0 && !m_FrameReady) || (m_AudioStreamCount > 0 && audioPlaying && !m_AudioReady))
        {
            if (ReadChunk() > 0)
                progressed = true;
            while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
            {
                QueuePage(m_Page);
                m_EndOfData = false;
            }
        }

        // Every sample of this pass's sound decoded: no packet waits, and none will come.
        float** unusedPCM = nullptr;
        const bool audioDrained =
            m_AudioStreamCount > 0 && audioPlaying && !m_AudioReady &&
            vorbis_synthesis_pcmout(&m_VorbisDSP, &unusedPCM) <= 0 &&
            ogg_stream_packetpeek(&m_AudioStream, nullptr) <= 0 &&
            (m_AudioStreamEnded || (m_ReadPosition >= m_Size && (m_Download == nullptr || m_Download->IsDone())));

        if (m_Presenting)
        {
            if (audioFullAndPlaying && QueueAudioBuffer())
                progressed = true;
            // The sound's last part, which never fills the buffer, goes as it is.
            if (audioDrained && m_AudioFill > 0 && QueueAudioBuffer())
                progressed = true;
            if (audioDrained && m_AudioFill == 0)
                m_SoundEnded = true;
            // One frame a step: the caller shows each one written.
            if (m_FrameReady && !frameWritten && GetMovieTime(audioPlaying) >= m_FrameTime)
            {
                ConvertFrameIntoVideoTexture();
                frameWritten = true;
                m_FrameReady = false;
            }
            const bool audioSatisfied = m_AudioReady || m_AudioStreamCount == 0 || !audioPlaying || m_SoundEnded;
            if (audioSatisfied && (m_FrameReady || m_VideoStreamCount == 0))
                return frameWritten && mayWriteFrame;
        }

        const bool videoHasData = m_VideoStreamCount == 0 || m_FrameReady;
        const bool audioHasData = m_AudioStreamCount == 0 || !audioPlaying || m_AudioReady || audioDrained;
        if ((videoHasData && audioHasData) || m_ReadPosition >= m_Size)
            m_Presenting = true;

        // Nothing was read, decoded or handed on: waiting for the clock or for more bytes. A step
        // that wrote a frame goes on until the sound is topped up too, so the sound system has the
        // most to play should the next step come late.
        if (!progressed)
            return frameWritten && mayWriteFrame;
    }
}

void MoviePlayback::CopyFrameBorders()
{
    uint32_t* buffer = m_VideoTexture->GetFrameBuffer();
    const int stride = m_VideoTexture->GetStride();
    const int rows = m_VideoTexture->GetRows();
    const int width = m_VideoTexture->GetVideoWidth();
    const int height = m_VideoTexture->GetVideoHeight();
    if (height < rows && rows > 1 && height > 0)
        std::memcpy(buffer + static_cast<ptrdiff_t>(height) * stride,
                    buffer + static_cast<ptrdiff_t>(height - 1) * stride, static_cast<size_t>(stride) * 4);
    if (width < stride && stride > 1 && width > 0)
    {
        for (int r = 0; r < rows; ++r)
            buffer[static_cast<ptrdiff_t>(r) * stride + width] = buffer[static_cast<ptrdiff_t>(r) * stride + width - 1];
    }
}

bool MoviePlayback::DrainSound()
{
    // The decoder runs ahead of what is heard by the clip's queue and the audio buffer (most of
    // a second of sound alone): ending as soon as the data runs out would cut that off.
    if (m_AudioClip == nullptr || !IsAudioPlaying())
        return false;
    if (m_AudioFill > 0)
    {
        QueueAudioBuffer();
        return true;
    }
    m_AudioClip->SetPCMQueueEnding();
    // Over once the channel played every frame handed over, not when the sound system took the
    // last of them into its own buffer.
    UpdateHeardFrames();
    return m_AudioClip->GetQueuedPCMSize() > 0 || m_HeardFrames < m_SoundFramesQueued;
}

bool MoviePlayback::Update()
{
    if ((m_VideoStreamCount == 0 && m_AudioStreamCount == 0) || !m_Playing)
        return false;
    if (m_Download != nullptr)
    {
        m_Download->LockPartialData();
        m_Data = m_Download->GetPartialData();
        m_Size = m_Download->GetPartialSize();
    }
    bool newFrame = false;
    if (DecodeStep() && m_VideoTexture != nullptr && m_VideoTexture->GetFrameBuffer() != nullptr)
    {
        CopyFrameBorders();
        newFrame = true;
    }
    if (m_Download != nullptr)
    {
        m_Download->UnlockPartialData();
        // Running out of bytes mid-download is waiting, not the end.
        if (!m_Download->IsDone())
            return newFrame;
    }
    if (m_EndOfData)
    {
        if (m_Loop)
        {
            // Tried again next frame while the clip's queue has no room for the last sound. The
            // next pass's sound is decoded at once, to follow this one's in the clip's queue
            // before the sound system runs out (a download's bytes are read under its lock only).
            if (RewindForLoop() && m_Download == nullptr && DecodeStep(!newFrame) && m_VideoTexture != nullptr &&
                m_VideoTexture->GetFrameBuffer() != nullptr)
            {
                CopyFrameBorders();
                newFrame = true;
            }
        }
        else if (!DrainSound())
        {
            m_Playing = false;
            if (m_AudioChannel != nullptr)
                SilenceChannel();
        }
    }
    return newFrame;
}
