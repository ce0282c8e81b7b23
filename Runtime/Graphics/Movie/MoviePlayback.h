#pragma once

// Decodes an Ogg movie (a Theora video stream, a Vorbis sound stream, or both) from a memory
// buffer: the bytes stored in a movie asset, or what a download has received so far. Each due
// video frame is converted from Y'CbCr to ARGB32 into the video texture's frame buffer; decoded
// sound goes as 16-bit PCM into the movie's audio clip, whose channel the audio system plays.
//
// The movie clock is what the sound's channel has played while the sound plays: 0 until its first
// sample is heard, so no picture is late before the sound starts, and it holds while the sound
// waits for data. Without sound (none in the movie, no channel playing it, or a sound that ended
// before the pictures), it is a real-time clock that goes on from where the sound left it and
// never moves on more than 0.1 s per reading, so a stalled player resumes where it stopped
// instead of skipping ahead. The real-time source is process-wide and can be replaced (tests step
// it instead of sleeping).
//
// A frame is shown from its start time (one frame period before the end time its granule names)
// and dropped only once its end time has passed. A looping movie hands the last of one pass's
// sound to the clip before it starts the next, whose sound follows in the clip's queue without a
// gap; the next pass's clock starts where that sound starts.
//
// Sound of three to eight channels is handed over in the sound system's usual (WAV) channel order,
// so every channel reaches its speaker.
//
// The sound is decoded ahead of what is heard by the clip's queue (up to most of a second), so
// a movie whose data ran out with its sound playing ends only once that queue has played out.
//
// Main thread only; a download is locked while its bytes are read.

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Runtime/Audio/MovieSoundTrack.h"

class AudioClip;
class BaseVideoTexture;
class WWW;
namespace SoundLayer
{
class Channel;
}

// Seconds of real time; only differences are used.
typedef double (*MovieRealtimeClock)();
// Null restores the platform's monotonic clock.
void SetMovieRealtimeClock(MovieRealtimeClock clock);
double GetMovieRealtime();

// A decoded Vorbis sample as 16-bit PCM: rounded half up, clamped to -32768..32767.
int16_t ConvertMovieSampleToPCM16(float sample);

// Writes one decoded Theora picture of width x height, starting at picture offset (x, y) of the
// planes, bottom-up into an ARGB32 buffer of `stride` texels per row and at least `height` rows.
// Chroma subsampling is taken from the plane sizes. Alpha bytes become 255.
void ConvertYCbCrToARGB32(const th_ycbcr_buffer planes, int pictureX, int pictureY, int width, int height,
                          uint32_t* destination, int stride);

class MoviePlayback : public MovieSoundTrack
{
public:
    // The audio buffer handed to the clip in one piece.
    static constexpr int kAudioBufferSize = 16384;
    // A download is only parsed once this many bytes arrived: the headers fit in them.
    static constexpr size_t kStreamHeaderBytes = 16384;
    // Bytes read from the movie per page search.
    static constexpr int kReadChunkSize = 4096;

    explicit MoviePlayback(BaseVideoTexture* videoTexture = nullptr);
    // Detaches the clip when it is this movie's sound track.
    ~MoviePlayback();
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;

    // Parses the headers of the movie in the bytes (kept, not copied). False, with the movie not
    // loaded, when they do not parse. A movie with a clip and no channel yet makes the clip its
    // sound track and answers whether the clip's sound could be made.
    bool LoadMovieData(const uint8_t* data, size_t size);
    // Parses what the download has received once it holds kStreamHeaderBytes or has finished;
    // false before (try again later). A different download replaces the current one.
    bool LoadMovieStream(WWW* download);

    // Decodes what is due; true when a new frame is in the video texture's frame buffer.
    bool Update();
    void Play();
    void Pause();
    // Back to the start, sound silenced and its queue emptied.
    void Stop();
    void Rewind();
    void SetLoop(bool loop);
    bool GetLoop() const { return m_Loop; }

    // The clip that receives the sound, and the channel the audio system plays it on.
    void SetAudioClip(AudioClip* clip) override { m_AudioClip = clip; }
    AudioClip* GetAudioClip() const override { return m_AudioClip; }
    // Sets the channel's loop mode from the movie's.
    void SetAudioChannel(SoundLayer::Channel* channel) override;
    SoundLayer::Channel* GetAudioChannel() const { return m_AudioChannel; }

    bool IsLoaded() const { return m_Loaded; }
    bool IsPlaying() const { return m_Playing; }
    // Takes a reference to the download (dropping the one to a previous download); loads nothing.
    void SetStreamSource(WWW* download);
    WWW* GetStreamSource() const { return m_Download; }

    // The picture size of the video stream; 0 without one.
    int GetMovieWidth() const;
    int GetMovieHeight() const;
    // The sound stream's format; 0 without one.
    int GetAudioChannelCount() const override;
    int GetAudioFrequency() const override;
    // Bits per second: the video's target bitrate (500000 when it states none) plus the sound's
    // nominal bitrate (else its upper bitrate).
    int GetBitrate() const;
    // Seconds from a "DURATION=" comment; -1 when the movie does not state it.
    float GetDuration() const override { return m_Duration; }

    // The movie clock; stores what it returns.
    double GetMovieTime(bool audioPlaying);

private:
    bool InitialiseDecoding();
    void ClearStreams();
    bool FailLoad();
    int ReadChunk();
    void QueuePage(ogg_page& page);
    bool IsAudioPlaying();
    // Decodes what is due and writes at most one frame (none when it may not); true when it wrote
    // one.
    bool DecodeStep(bool mayWriteFrame = true);
    // Decodes sound into the audio buffer until it is full or the stream starves; true when any
    // packet or sample was taken.
    bool DecodeAudio(bool audioPlaying);
    // Offers the audio buffer to the clip; true when the clip took it.
    bool QueueAudioBuffer();
    // The sound clock's counters back to nothing (the queue was emptied, the channel rewound).
    void ResetSoundClock();
    // Adds what the channel played since the last reading.
    void UpdateHeardFrames();
    // Whether the movie clock follows the sound now.
    bool SoundDrivesClock(bool audioPlaying);
    // At the end of a looping movie: the last of this pass's sound goes to the clip (false while
    // the clip's queue has no room for it yet), then the next pass starts after it.
    bool RewindForLoop();
    void ConvertFrameIntoVideoTexture();
    void CopyFrameBorders();
    void SilenceChannel();
    // At the end of the data: hands the sound's last bytes on and answers whether the channel
    // still has queued sound to play before the movie may end.
    bool DrainSound();

    BaseVideoTexture* m_VideoTexture;
    AudioClip* m_AudioClip = nullptr;
    SoundLayer::Channel* m_AudioChannel = nullptr;
    WWW* m_Download = nullptr;

    ogg_sync_state m_SyncState;
    ogg_page m_Page;

    int m_VideoStreamCount = 0;
    ogg_stream_state m_VideoStream;
    th_info m_TheoraInfo;
    th_comment m_TheoraComment;
    th_setup_info* m_TheoraSetup = nullptr;
    th_dec_ctx* m_TheoraDecoder = nullptr;

    int m_AudioStreamCount = 0;
    ogg_stream_state m_AudioStream;
    vorbis_info m_VorbisInfo;
    vorbis_comment m_VorbisComment;
    vorbis_dsp_state m_VorbisDSP;
    vorbis_block m_VorbisBlock;
    bool m_VorbisDecoderInitialised = false;
    bool m_InfosInitialised = false;

    bool m_Presenting = false;
    bool m_FrameReady = false;
    // The decoded frame's start and end (the end is what its granule names).
    double m_FrameTime = 0.0;
    double m_FrameEndTime = 0.0;
    int m_AudioFill = 0;
    bool m_AudioReady = false;
    std::unique_ptr<int16_t[]> m_AudioBuffer;
    int64_t m_AudioGranulePosition = -1;
    double m_LastAudioTime = 0.0;
    bool m_EndOfData = false;

    // The sound's clock, in sample frames of the movie's sound: frames handed to the clip and
    // frames the channel played, both since the channel was handed over (or the sound stopped),
    // and where this pass's sound starts among them.
    int64_t m_SoundFramesQueued = 0;
    int64_t m_PassFramesQueued = 0;
    int64_t m_PassStartFrame = 0;
    int64_t m_HeardFrames = 0;
    unsigned int m_LastChannelPosition = 0;
    // The sound stream said this packet was its last.
    bool m_AudioStreamEnded = false;
    // This pass's sound is all decoded and handed to the clip.
    bool m_SoundEnded = false;
    // The last reading of the movie clock came from the sound.
    bool m_ClockFromSound = false;

    const uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_ReadPosition = 0;

    double m_StartTime = 0.0;
    double m_LastMovieTime = 0.0;
    bool m_Loaded = false;
    bool m_Playing = false;
    bool m_Loop = false;
    float m_Duration = -1.0f;
};
