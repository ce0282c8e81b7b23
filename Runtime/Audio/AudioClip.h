#pragma once

// The sound asset: the encoded or raw audio data with its format, made into a sound of the sound
// system at load (decoded into memory, kept compressed, streamed from memory, or streamed from a
// span of the serialized file's streaming resource image), or a stream of the 16-bit PCM a movie
// queues when the clip is that movie's sound track; and the channels the sources play it on.
// Clips written by older versions are converted on load: their raw PCM is wrapped into a WAV
// image.
//
// Registered class 83, base NamedObject. Main thread only, except the PCM queue, which its own
// lock guards (filled by a producer, drained by the sound system's stream thread).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "External/SoundSystem/SoundSystem.h"
#include "Runtime/Audio/MovieSoundTrack.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Threads/Mutex.h"

class AudioManager;
class WWW;

class AudioClip : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(AudioClip, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    enum LoadType
    {
        kDecompressOnLoad = 0,
        kCompressedInMemory = 1,
        kStreamFromDisc = 2,
    };
    // The PCM queue holds less than this many bytes.
    static const size_t kPCMQueueCapacity = 65536;

    AudioClip(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~AudioClip() override;

    void AwakeAfterLoad(int mode) override;
    void AwakeOnLoadingThread() override;

    // Releases the old sounds and makes the sound from the data; false without one.
    bool LoadSound();
    // A clip whose data went into its sound is read from its file again; then LoadSound.
    void ReloadFromDisk();
    // Stops every stream instance's channel and releases every sound.
    void ReleaseSounds();
    // A paused channel playing the clip; a streamed clip gets a stream instance per playback.
    SoundLayer::Channel* CreateChannel();
    // True unless the clip waits for a movie's sound: then it tries to make the sound, and answers
    // whether one exists now.
    bool ReadyToPlay();

    // Makes the clip the sound track of the movie: 16-bit PCM of the movie's sound format, fed
    // through the PCM queue. Null only cuts the link.
    void SetMoviePlayback(MovieSoundTrack* movie);
    MovieSoundTrack* GetMoviePlayback() const { return m_MoviePlayback; }
    // Binds a new clip to a movie and tries to make its sound (the movie may not have parsed yet).
    bool InitStream(MovieSoundTrack* movie);
    // Binds a new clip to a download, which it keeps a reference to: the sound streams from the
    // download's bytes, of the type its URL's extension names, once the download is complete.
    // False, with an error, for an extension that names no type the sound system reads.
    bool InitStream(WWW* download);
    WWW* GetStreamDownload() const { return m_Download; }
    // Whether the sound waits for data from elsewhere (a movie, a download) instead of the clip's
    // own bytes.
    bool IsStreamed() const { return m_Streamed; }

    // Drops the download's reference.
    void ReleaseDownload();

    // A movie's sound track answers the movie's stated length.
    float GetLength() const;
    int GetSampleCount() const;
    int GetFrequency() const { return m_Frequency; }
    int GetChannelCount() const { return m_Channels; }
    int GetBitsPerSample() const { return m_BitsPerSample; }
    bool Is3D() const { return m_3D; }
    // Before the sound is made (a clip made at run time).
    void Set3D(bool threeD) { m_3D = threeD; }
    int GetLoadType() const { return m_Stream; }
    int GetSoundType() const { return m_Type; }
    int GetSoundFormat() const { return m_Format; }
    const std::vector<uint8_t>& GetAudioData() const { return m_AudioData; }
    // Where the clip streams its bytes from when they stayed in the resource image; empty path
    // when the clip holds its own data.
    const std::string& GetStreamFilePath() const { return m_StreamFile.path; }
    uint32_t GetStreamFileOffset() const { return m_StreamFile.offset; }
    uint32_t GetStreamFileLength() const { return m_StreamFile.length; }
    SoundLayer::Sound* GetSound() const { return m_Sound; }
    int GetStreamInstanceCount() const { return static_cast<int>(m_StreamInstances.size()); }
    // The mode every sound of the clip is made with.
    SoundMode GetMode() const;

    // Copies the bytes in and makes the sound. The answer says whether a sound was made: without a
    // sound system it is false, yet the clip keeps the bytes, and a player makes the sound from
    // them when it loads the clip.
    bool SetAudioData(const uint8_t* data, size_t size, bool threeD, bool useHardware, int loadType, int type,
                      int format);

    // Appends a block of 16-bit PCM when the queue stays below kPCMQueueCapacity; otherwise
    // refuses the whole block. A block taken means the queue is not ending after all.
    bool QueuePCMData(const uint8_t* data, size_t size);
    // Empties the queue (and forgets that it was ending).
    void ClearStreamBuffer();
    // Nothing follows what is queued now: the sound system's last read gets the rest followed by
    // silence instead of waiting for bytes that never come, so the queue plays out to its end.
    void SetPCMQueueEnding();
    size_t GetQueuedPCMSize();
    // The sound system's last pull found fewer bytes than it asked for (and took none).
    bool IsPCMQueueStarved();
    // The sound system pulls PCM: the front datalen bytes when that many are queued, else nothing
    // and kSoundErrNotReady.
    SoundResult ReadQueuedPCM(void* data, unsigned int datalen);

    // The sound system's pull of a movie sound track's PCM (on the mixer thread): the sound's user
    // data is the clip.
    static SoundResult ReadMoviePCM(SoundObject* sound, void* data, unsigned int datalen);

    // A 44-byte WAV header for 16-bit PCM of the frequency and channel count, then the bytes.
    static std::vector<uint8_t> WrapPCMInWAV(int frequency, int channels, const uint8_t* pcm, size_t size);

private:
    struct StreamInstance
    {
        SoundLayer::Sound* sound;
        SoundLayer::Channel* channel;
    };

    // A span of a file the sound streams from instead of the clip's own bytes.
    struct StreamFileRecord
    {
        uint32_t offset = 0;
        uint32_t length = 0;
        std::string path;
    };

    SoundLayer::Sound* CreateSound();
    // A new sound of the clip's bytes or stream file, with the clip's mode and creation record.
    SoundLayer::Sound* CreateSoundFromSource(AudioManager& manager) const;
    void FillCreateSoundExInfo(SoundCreateInfo& record) const;
    // The audio bytes of a stream-from-disc clip read from a file with a streaming resource image:
    // the byte count and the offset into the image take their place. False when the reader has no
    // such image, and the bytes follow inline.
    template<class TransferFunction>
    bool TransferStreamFileRecord(TransferFunction& transfer);
    // Stored versions 1 and 2: an old format index, raw PCM or Ogg data.
    template<class TransferFunction>
    void TransferLegacy(TransferFunction& transfer);

    int32_t m_Format;
    int32_t m_Type;
    bool m_3D;
    bool m_UseHardware;
    int32_t m_Stream;
    std::vector<uint8_t> m_AudioData;
    StreamFileRecord m_StreamFile;

    int m_Frequency;
    int m_Channels;
    int m_BitsPerSample;
    int m_LoadState;
    SoundLayer::Sound* m_Sound;
    std::vector<StreamInstance> m_StreamInstances;

    MovieSoundTrack* m_MoviePlayback;
    // The download the sound streams from, referenced; null for any other clip.
    WWW* m_Download = nullptr;
    bool m_Streamed;

    Mutex m_PCMQueueLock;
    std::vector<uint8_t> m_PCMQueue;
    bool m_PCMQueueEnding = false;
    bool m_PCMQueueStarved = false;
};

// 14 Ogg, 20 WAV, 10 IT, 21 XM, 17 S3M, 12 MOD by the extension, any letter case; else 0.
SoundType SoundTypeFromExtension(const char* extension);
// Swaps each 2- or 4-byte element in place; other sizes are left alone.
void SwapEndianArray(void* data, int elementSize, size_t count);
// The channel count of an Ogg Vorbis stream's first page; -1 when the bytes are not one.
int ProbeOggVorbisChannels(const uint8_t* data, size_t size);
