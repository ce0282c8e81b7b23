/*
 * Ties a video texture to the playback that decodes its movie and to the audio clip that carries
 * its sound. InitStream is the step that loads the movie: it runs on awake, and again from Play
 * and IsReadyToPlay while the playback is still not loaded, so a download that was too short the
 * first time is tried again. Pause, Stop and UpdateVideoFrame leave everything alone until a movie
 * is loaded.
 */
#include "Runtime/Graphics/Movie/MovieTexture.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace
{
// The flag the stored type tree carries on m_AudioClip.
const TransferMetaFlags kAudioClipMetaFlags = static_cast<TransferMetaFlags>(0x10);
// Bilinear, clamped: the frame's edges are copied into the border, never wrapped around.
const int kClampWrapMode = 1;
} // namespace

QUARN_IMPLEMENT_OBJECT_CLASS(MovieTexture)

MovieTexture::MovieTexture(ObjectAllocator& allocator, ObjectCreationMode mode)
    : BaseVideoTexture(allocator, mode), m_MoviePlayback(this)
{
    m_TextureSettings.m_WrapMode = kClampWrapMode;
}

MovieTexture::~MovieTexture()
{
    // The playback's destructor drops its reference to the download.
}

template<class TransferFunction>
void MovieTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The loop flag lives in the playback, so it passes through a local: reading replaces it,
    // writing puts the same value back.
    bool loop = m_MoviePlayback.GetLoop();
    transfer.Transfer(loop, "m_Loop");
    m_MoviePlayback.SetLoop(loop);
    transfer.AlignStream();
    transfer.Transfer(m_AudioClip, "m_AudioClip", kAudioClipMetaFlags);
    transfer.Transfer(m_MovieData, "m_MovieData", kHideInEditorMask);
    // The movie's length is arbitrary, so padding follows it, as it follows the one-byte loop
    // flag; both are part of the stored layout.
    transfer.AlignStream();
}

QUARN_IMPLEMENT_TRANSFER(MovieTexture)

void MovieTexture::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    AudioClip* clip = m_AudioClip;
    if (clip != nullptr)
    {
        // Clip and playback are bound to each other before InitStream, so loading finds the
        // sound's clip already in place.
        clip->SetMoviePlayback(&m_MoviePlayback);
        m_MoviePlayback.SetAudioClip(clip);
    }
    InitStream();
}

void MovieTexture::InitStream()
{
    WWW* download = m_MoviePlayback.GetStreamSource();
    if (download != nullptr)
        m_MoviePlayback.LoadMovieStream(download);
    else
        m_MoviePlayback.LoadMovieData(m_MovieData.data(), m_MovieData.size());
    // The picture size is known only after a successful load; otherwise the frame buffer is left
    // as it was.
    if (m_MoviePlayback.IsLoaded())
        InitVideoMemory(m_MoviePlayback.GetMovieWidth(), m_MoviePlayback.GetMovieHeight());
}

void MovieTexture::SetMovieStream(WWW* download)
{
    if (download == nullptr)
    {
        m_AudioClip = PPtr<AudioClip>();
        m_MoviePlayback.SetAudioClip(nullptr);
        return;
    }
    // The bytes are parsed on the first Play or IsReadyToPlay, once enough have arrived.
    m_MoviePlayback.SetStreamSource(download);
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    if (clip != nullptr)
    {
        clip->ResetToDefaults();
        // Its sound is made once the movie's headers have arrived and parsed.
        clip->InitStream(&m_MoviePlayback);
        DontDestroyOnLoadIfPlaying(clip);
    }
    m_AudioClip = clip;
    m_MoviePlayback.SetAudioClip(clip);
}

void MovieTexture::SetMovieData(const uint8_t* data, size_t size)
{
    m_MovieData.assign(data, data + size);
}

void MovieTexture::SetAudioClip(AudioClip* clip)
{
    m_AudioClip = clip;
    m_MoviePlayback.SetAudioClip(clip);
}

bool MovieTexture::IsReadyToPlay()
{
    if (!m_MoviePlayback.IsLoaded())
        InitStream();
    if (!m_MoviePlayback.IsLoaded())
        return false;
    WWW* download = m_MoviePlayback.GetStreamSource();
    // Without a download there is nothing to wait for: a loaded movie can play at once.
    if (download == nullptr)
        return true;

    double seconds = m_MoviePlayback.GetDuration();
    if (seconds <= 0.0)
    {
        const int bitrate = m_MoviePlayback.GetBitrate();
        // Size and progress are read under one lock so that they describe the same moment of the
        // download.
        download->LockPartialData();
        const double received = static_cast<double>(download->GetPartialSize());
        const double progress = download->GetProgress();
        download->UnlockPartialData();
        // Nothing to extrapolate from yet: no estimate, not ready.
        if (!(progress > 0.0) || bitrate <= 0)
            return false;
        // With 1,000,000 bytes received at progress 0.25 the whole file is taken as 4,000,000
        // bytes; at 800,000 bits per second, which is 100,000 bytes, it lasts 40 seconds.
        const double totalBytes = static_cast<double>(static_cast<int64_t>(received / progress));
        seconds = totalBytes / (bitrate * 0.125);
    }
    // The download may take up to a tenth longer than the movie, since playing uses up the bytes
    // while the rest arrive: for 40 seconds the estimate must be below 44.
    return download->GetDownloadEstimate() < seconds * 1.1;
}

void MovieTexture::UpdateVideoFrame()
{
    // Update is not reached before a load, and the upload is skipped unless it reports true.
    if (m_MoviePlayback.IsLoaded() && m_MoviePlayback.Update())
        UploadTextureData();
}

void MovieTexture::Play()
{
    if (!m_MoviePlayback.IsLoaded())
        InitStream();
    if (!m_MoviePlayback.IsLoaded())
        return;
    m_MoviePlayback.Play();
    BaseVideoTexture::Play();
}

void MovieTexture::Pause()
{
    if (!m_MoviePlayback.IsLoaded())
        return;
    m_MoviePlayback.Pause();
    BaseVideoTexture::Pause();
}

void MovieTexture::Stop()
{
    if (!m_MoviePlayback.IsLoaded())
        return;
    m_MoviePlayback.Stop();
    BaseVideoTexture::Stop();
}

bool MovieTexture::IsPlaying() const
{
    return m_MoviePlayback.IsLoaded() && m_MoviePlayback.IsPlaying();
}

bool ProvideMovieClasses()
{
    return ProvideEngineClassImplementation(ClassID::MovieTexture, &MovieTexture::RegisterClass, nullptr, nullptr);
}
